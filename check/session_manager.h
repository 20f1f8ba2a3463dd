// The system's session manager: log-off, reboot and power-off requests.
#ifndef UPLINKER_CHECK_SESSION_MANAGER_H_
#define UPLINKER_CHECK_SESSION_MANAGER_H_

#include <memory>
#include <string>

enum class PowerAction { kReboot, kPowerOff };

class SessionManager {
 public:
  virtual ~SessionManager() = default;
  // Asks whether this user may carry out |action| now. False when the session manager
  // cannot be reached; otherwise true with its answer ("yes", "no", "challenge", "na", ...).
  virtual bool QueryPermission(PowerAction action, std::string* answer) = 0;
  // Requests |action| without asking for interactive authorisation. False when refused.
  virtual bool Request(PowerAction action) = 0;
  // Ends the session this process belongs to. False when it cannot be found or ended.
  virtual bool TerminateOwnSession() = 0;
};

// The system's own session manager. On Linux: logind over the system bus
// ($DBUS_SYSTEM_BUS_ADDRESS when set). On Windows: ExitWindowsEx, with the shutdown privilege
// enabled first; QueryPermission is the privilege step: false when the process token cannot
// be opened; otherwise true with "yes" when SeShutdownPrivilege is now enabled (or the
// platform is not of the NT family, which has no privileges) and "no" when it is not.
// Request asks for a forced restart or shut-down, TerminateOwnSession for a forced log-off.
std::unique_ptr<SessionManager> NewSystemSessionManager();

#endif  // UPLINKER_CHECK_SESSION_MANAGER_H_
