/*
 * Gives start-up its Windows side: the toolkit, WinSock, the executable's path, message boxes and
 * the modal progress window. InitUi has to run before StartupMessage and RunProgressWindow,
 * because both dereference the message boxes it creates. A WinSock start kept by SocketsAvailable
 * lasts until the destructor.
 */
#include "app/app_env-win32.h"

#include <commctrl.h>
#include <winsock2.h>

#include "check/launch.h"
#include "check/probes.h"
#include "check/session_manager-win32.h"
#include "ui/message_box-win32.h"
#include "ui/progress_window-win32.h"

namespace {

constexpr WORD kWinSock11 = 0x0101;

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
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A path that does not fit reports the whole buffer size, 260, and is cut to 259 characters. A
  // failure reports 0 and gives an empty string.
  return std::string(path, length < sizeof path ? length : sizeof path - 1);
}

void Win32AppEnv::StartupMessage(const std::string& text) {
  boxes_->Alert(text);
}

int Win32AppEnv::RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) {
  std::unique_ptr<NetworkProbes> probes = NewSystemProbes(*boxes_);
  std::unique_ptr<Launcher> launcher = NewSystemLauncher();
  std::unique_ptr<SessionManager> sessions = NewWin32SessionManager();
  std::string hand_over;
  int result;
  {
    // The window borrows the services, so it is destroyed first; the launcher and the boxes are
    // used again after this block.
    ProgressWindowWin32 window(
        instance_, settings, args,
        DlgServices{probes.get(), launcher.get(), sessions.get(), boxes_.get()}, boxes_.get());
    result = window.DoModal();
    hand_over = window.HandOverCommandLine();
  }
  // The window is gone before the wait for the application begins.
  if (!hand_over.empty()) return HandOverApplication(*launcher, *boxes_, hand_over);
  return result;
}
