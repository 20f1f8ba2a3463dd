/*
 * Ends the Windows session or restarts the machine through ExitWindowsEx. On the NT family the
 * steps depend on each other: QueryPermission enables the shutdown privilege in the process token,
 * and Request relies on it without enabling it itself. The privilege belongs to the process, so it
 * stays enabled after the token handle is closed.
 */
#include "check/session_manager.h"

#include <windows.h>

namespace {

class Win32SessionManager : public SessionManager {
 public:
  bool QueryPermission(PowerAction, std::string* answer) override {
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) {
      *answer = "yes";
      return true;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
      return false;
    }
    *answer = EnableShutdownPrivilege(token) ? "yes" : "no";
    CloseHandle(token);
    return true;
  }

  bool Request(PowerAction action) override {
    // EWX_FORCE keeps an application that does not answer from holding up the exit, at the price
    // of its unsaved data.
    const UINT flags = (action == PowerAction::kReboot ? EWX_REBOOT : EWX_SHUTDOWN) | EWX_FORCE;
    return ExitWindowsEx(flags, 0) != FALSE;
  }

  bool TerminateOwnSession() override { return ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0) != FALSE; }

 private:
  static bool EnableShutdownPrivilege(HANDLE token) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
      return false;
    }
    // Nothing may come between this call and GetLastError(), or the result could be overwritten.
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege, although the call
    // itself succeeds.
    return GetLastError() == ERROR_SUCCESS;
  }
};

}  // namespace

std::unique_ptr<SessionManager> NewSystemSessionManager() {
  return std::make_unique<Win32SessionManager>();
}
