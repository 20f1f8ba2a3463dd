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

// logind over the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).
std::unique_ptr<SessionManager> NewLogindSessionManager();

#endif  // UPLINKER_CHECK_SESSION_MANAGER_H_
