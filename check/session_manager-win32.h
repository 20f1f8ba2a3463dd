// The system's own exit requests: ExitWindowsEx, with the shutdown privilege enabled first.
#ifndef UPLINKER_CHECK_SESSION_MANAGER_WIN32_H_
#define UPLINKER_CHECK_SESSION_MANAGER_WIN32_H_

#include <memory>

#include "check/session_manager.h"

// QueryPermission is the privilege step: false when the process token cannot be opened;
// otherwise true with "yes" when SeShutdownPrivilege is now enabled (or the platform is not
// of the NT family, which has no privileges) and "no" when it is not. Request asks for a
// forced restart or shut-down, TerminateOwnSession for a forced log-off.
std::unique_ptr<SessionManager> NewWin32SessionManager();

#endif  // UPLINKER_CHECK_SESSION_MANAGER_WIN32_H_
