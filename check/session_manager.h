// The system's session manager: log-off, reboot and power-off requests.
#ifndef UPLINKER_CHECK_SESSION_MANAGER_H_
#define UPLINKER_CHECK_SESSION_MANAGER_H_

#include <functional>
#include <memory>
#include <string>

enum class PowerAction { kReboot, kPowerOff };

// Every call returns at once: its |done| runs later on the window's thread, from its main
// loop (never from inside the call), exactly once unless the manager is destroyed first,
// which drops every reply still out. Connecting and each call have bounds of their own, so
// that a session manager that never answers ends as one that cannot be reached.
class SessionManager {
 public:
  virtual ~SessionManager() = default;
  // Sets up ahead what the requests will need (on Linux: the connection to the system bus),
  // so that a request made later goes out at once and needs no new descriptors. Returns at
  // once; a request made before it is ready, or after it failed, sets up its own.
  virtual void Prepare() {}
  // Whether this user may carry out |action| now: |reached| false when the session manager
  // cannot be reached; otherwise true with its answer ("yes", "no", "challenge", "na", ...).
  virtual void QueryPermission(PowerAction action,
                               std::function<void(bool reached, std::string answer)> done) = 0;
  // Requests |action| without asking for interactive authorisation; |accepted| false when
  // refused.
  virtual void Request(PowerAction action, std::function<void(bool accepted)> done) = 0;
  // Ends the session this process belongs to; |ended| false when it cannot be found or
  // ended.
  virtual void TerminateOwnSession(std::function<void(bool ended)> done) = 0;
};

// The system's own session manager. On Linux: logind over the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS when set). On Windows: ExitWindowsEx, with the shutdown privilege
// enabled first; QueryPermission is the privilege step: false when the process token cannot
// be opened; otherwise true with "yes" when SeShutdownPrivilege is now enabled (or the
// platform is not of the NT family, which has no privileges) and "no" when it is not.
// Request asks for a forced restart or shut-down, TerminateOwnSession for a forced log-off.
std::unique_ptr<SessionManager> NewSystemSessionManager();

#endif  // UPLINKER_CHECK_SESSION_MANAGER_H_
