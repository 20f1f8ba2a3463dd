// The session manager over the token functions and ExitWindowsEx. The calls are quick system
// calls made at once; only their answers wait, for the message loop, so that they come as
// the interface promises: later, never inside the call.
#include "check/session_manager.h"

#include <windows.h>

#include <utility>

#include "check/main_thread-win32.h"

namespace {

// ERROR_NOT_ALL_ASSIGNED when the token does not hold the privilege, although the
// adjustment itself succeeds.
bool EnableShutdownPrivilege(HANDLE token) {
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
    return false;
  }
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  return GetLastError() == ERROR_SUCCESS;
}

class Win32SessionManager : public SessionManager {
 public:
  explicit Win32SessionManager(std::unique_ptr<MainThreadQueue> queue) : queue_(std::move(queue)) {}

  void QueryPermission(PowerAction,
                       std::function<void(bool reached, std::string answer)> done) override {
    bool reached = true;
    std::string answer = "yes";
    OSVERSIONINFOEXA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version));
    // Only the NT family has privileges; a platform that rejects the extended record leaves
    // the identifier at 0 and has none either.
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      HANDLE token = nullptr;
      if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        reached = false;
        answer.clear();
      } else {
        answer = EnableShutdownPrivilege(token) ? "yes" : "no";
        CloseHandle(token);
      }
    }
    queue_->Post([done = std::move(done), reached, answer] { done(reached, answer); });
  }

  void Request(PowerAction action, std::function<void(bool accepted)> done) override {
    const UINT flags = (action == PowerAction::kReboot ? EWX_REBOOT : EWX_SHUTDOWN) | EWX_FORCE;
    Answer(std::move(done), ExitWindowsEx(flags, 0) != FALSE);
  }

  void TerminateOwnSession(std::function<void(bool ended)> done) override {
    Answer(std::move(done), ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0) != FALSE);
  }

 private:
  void Answer(std::function<void(bool)> done, bool value) {
    queue_->Post([done = std::move(done), value] { done(value); });
  }

  // Destroyed with the manager, and with it every answer that has not been delivered.
  std::unique_ptr<MainThreadQueue> queue_;
};

}  // namespace

std::unique_ptr<SessionManager> NewSystemSessionManager() {
  std::unique_ptr<MainThreadQueue> queue = MainThreadQueue::Create();
  if (!queue) return nullptr;
  return std::make_unique<Win32SessionManager>(std::move(queue));
}
