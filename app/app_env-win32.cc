#include "app/app_env-win32.h"

#include <commctrl.h>
#include <winsock2.h>

#include "base/exe_path.h"
#include "base/wide-win32.h"
#include "check/launch.h"
#include "check/probes.h"
#include "check/run_log-win32.h"
#include "check/run_log.h"
#include "check/session_manager.h"
#include "ui/message_box-win32.h"
#include "ui/progress_window-win32.h"

namespace {

constexpr WORD kWinSock11 = 0x0101;

// The handle to write a user's text to: the standard one when it is there, else the console
// of the process that started this one (a GUI program has none of its own). Null for none.
HANDLE OutputHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return handle;
  static HANDLE console = [] {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return static_cast<HANDLE>(nullptr);
    HANDLE out =
        CreateFileA("CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    return out == INVALID_HANDLE_VALUE ? static_cast<HANDLE>(nullptr) : out;
  }();
  return console;
}

bool WriteAll(HANDLE handle, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote,
                   nullptr) ||
        wrote == 0) {
      return false;
    }
    done += wrote;
  }
  return true;
}

}  // namespace

Win32AppEnv::Win32AppEnv(HINSTANCE instance) : instance_(instance) {}

Win32AppEnv::~Win32AppEnv() {
  if (sockets_started_) WSACleanup();
}

bool Win32AppEnv::InitUi() {
  InitCommonControls();
  boxes_ = std::make_unique<Win32MessageBoxes>(ApplicationTitle(ExecutablePath()));
  return true;  // a Windows session always has its desktop to show windows on
}

bool Win32AppEnv::SocketsAvailable() {
  WSADATA wsa{};
  if (WSAStartup(kWinSock11, &wsa) != 0) return false;
  // Even a start at another version has to be balanced by a cleanup. It is done here because
  // sockets_started_ stays false and the destructor then skips it.
  if (wsa.wVersion != kWinSock11) {
    WSACleanup();
    return false;
  }
  sockets_started_ = true;
  return true;
}

std::string Win32AppEnv::ExecutablePath() {
  return ::ExecutablePath();
}

void Win32AppEnv::StartupMessage(const std::string& text) {
  boxes_->Alert(text);
}

void Win32AppEnv::PrintText(const std::string& text) {
  HANDLE out = OutputHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && WriteAll(out, text)) return;
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(ApplicationTitle(ExecutablePath())).c_str(),
              MB_OK | MB_ICONINFORMATION);
}

void Win32AppEnv::Warn(const std::string& line) {
  HANDLE err = OutputHandle(STD_ERROR_HANDLE);
  if (err != nullptr) WriteAll(err, "uplinker: warning: " + line + "\r\n");
}

bool Win32AppEnv::PathExists(const std::string& path) {
  if (GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

int Win32AppEnv::RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) {
  // Both answer through message-only windows of this thread, which the window's modal loop
  // serves; neither outlives the loop's thread.
  std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  std::unique_ptr<Launcher> system_launcher = NewSystemLauncher();
  std::unique_ptr<SessionManager> system_sessions = NewSystemSessionManager();
  if (!probes || !system_sessions) return -1;  // no window for their answers: none for the run
  // The run's account in the Application log, with what was started and asked told there.
  EventLogSink sink;
  SystemRunLog log(sink, nullptr);
  std::unique_ptr<ReportWriter> report = NewSystemReportWriter();
  log.SetReportWriter(report.get());
  LoggedLauncher launcher(*system_launcher, log);
  LoggedSessions sessions(*system_sessions, log);
  std::string hand_over;
  int result;
  {
    ProgressWindowWin32 window(instance_, settings, args,
                               DlgServices{probes.get(), &launcher, &sessions, boxes_.get(), &log},
                               boxes_.get());
    result = window.DoModal();
    hand_over = window.HandOverCommandLine();
  }
  // The window is gone before the wait for the application begins.
  if (!hand_over.empty()) result = HandOverApplication(launcher, *boxes_, hand_over);
  log.Ended(result);
  return result;
}
