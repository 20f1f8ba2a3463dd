# The native Windows program: the core over the Win32 platform layer, Uplinker.exe (a GUI
# program with its resources) and the unit tests as unit_tests.exe. Included by the top-level
# CMakeLists.txt when the target system is Windows (cmake/mingw-w64-x86_64.cmake).
enable_language(RC)
find_program(UPLINKER_WINDMC NAMES x86_64-w64-mingw32-windmc windmc REQUIRED)

# Everything the Win32 headers should and should not bring: Windows 7 and later, no min/max
# macros that would break std::min and std::max.
set(UPLINKER_WIN32_DEFINITIONS WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
target_compile_definitions(uplinker_core PUBLIC ${UPLINKER_WIN32_DEFINITIONS})

# The Win32 side of every interface the logic talks to.
add_library(uplinker_platform_win32 STATIC
  base/exe_path-win32.cc
  base/atomic_file-win32.cc
  base/wide-win32.cc
  settings/profile-win32.cc
  settings/registry-win32.cc
  check/main_thread-win32.cc
  check/probe_lane-win32.cc
  check/probes-win32.cc
  check/adapters-win32.cc
  check/network_facts-win32.cc
  check/report_file.cc
  check/run_log-win32.cc
  check/network_watch-win32.cc
  check/icmp_ping-win32.cc
  check/launch-win32.cc
  check/tcp_connect-win32.cc
  check/url_check-win32.cc
  check/session_manager-win32.cc
  ui/message_box-win32.cc
  ui/dialog-win32.cc
  ui/progress_window-win32.cc
  ui/message_window-win32.cc
  ui/browser_host-win32.cc
  ui/portal_window-win32.cc
  app/app_env-win32.cc
)
# The Event Log's message table: compiled from its .mc into a header of ids and a resource.
set(UPLINKER_MESSAGES_DIR ${CMAKE_CURRENT_BINARY_DIR}/messages)
file(MAKE_DIRECTORY ${UPLINKER_MESSAGES_DIR})
add_custom_command(
  OUTPUT ${UPLINKER_MESSAGES_DIR}/run_log_messages.h ${UPLINKER_MESSAGES_DIR}/run_log_messages.rc
         ${UPLINKER_MESSAGES_DIR}/MSG00409.bin
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/check/run_log-win32.mc
          ${UPLINKER_MESSAGES_DIR}/run_log_messages.mc
  COMMAND ${UPLINKER_WINDMC} -h ${UPLINKER_MESSAGES_DIR} -r ${UPLINKER_MESSAGES_DIR}
          ${UPLINKER_MESSAGES_DIR}/run_log_messages.mc
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/check/run_log-win32.mc
  WORKING_DIRECTORY ${UPLINKER_MESSAGES_DIR}
  VERBATIM)
add_custom_target(uplinker_messages DEPENDS ${UPLINKER_MESSAGES_DIR}/run_log_messages.h)
add_dependencies(uplinker_platform_win32 uplinker_messages)
target_include_directories(uplinker_platform_win32 PRIVATE ${UPLINKER_MESSAGES_DIR})

target_link_libraries(uplinker_platform_win32 PUBLIC uplinker_core
                      wininet ws2_32 iphlpapi comctl32 ole32 oleaut32 uuid advapi32)

set(UPLINKER_RESOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ui/res/uplinker.rc
                       ${UPLINKER_MESSAGES_DIR}/run_log_messages.rc)
set_source_files_properties(${UPLINKER_MESSAGES_DIR}/run_log_messages.rc PROPERTIES GENERATED TRUE)
set_property(SOURCE ${UPLINKER_RESOURCES} APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/ui/res/uplinker.ico
             ${CMAKE_CURRENT_SOURCE_DIR}/ui/res/resource.h)

add_executable(uplinker WIN32 app/main-win32.cc ${UPLINKER_RESOURCES})
target_include_directories(uplinker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/res ${UPLINKER_MESSAGES_DIR})
target_link_libraries(uplinker PRIVATE uplinker_platform_win32)
# The wide entry point: the runtime splits the command line into UTF-16 arguments.
target_link_options(uplinker PRIVATE -municode)
set_target_properties(uplinker PROPERTIES OUTPUT_NAME Uplinker)

# GoogleTest from Debian's source package, built with the cross compiler.
set(UPLINKER_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${UPLINKER_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own sources are not held to this project's warnings.
foreach(target gtest gtest_main)
  target_compile_options(${target} PRIVATE -w)
endforeach()

# The logic's tests and those of the Win32 platform layer itself, which need a Windows system
# (or Wine) to run on.
add_executable(unit_tests
  ${UPLINKER_CORE_TESTS}
  tests/win32/platform_test.cc
  tests/win32/probes_test.cc
  ${UPLINKER_RESOURCES}
)
target_include_directories(unit_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/ui/res ${UPLINKER_MESSAGES_DIR})
target_link_libraries(unit_tests PRIVATE uplinker_platform_win32 gtest gtest_main)
# Cross-built: no test discovery, scripts/test-win32 runs it under Wine.

# A program for the end-to-end tests to have started (tests/win32/).
add_executable(launch_probe tests/win32/launch_probe.cc)
target_include_directories(launch_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_options(launch_probe PRIVATE -municode)
