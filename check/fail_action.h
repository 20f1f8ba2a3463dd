// The failure action after a timed-out run, and the exit request behind it.
#ifndef UPLINKER_CHECK_FAIL_ACTION_H_
#define UPLINKER_CHECK_FAIL_ACTION_H_

#include <functional>
#include <string>

class MessageBoxes;
class SessionManager;

// Exit request flags, as the original platform defines them.
constexpr unsigned kExitLogoff = 0;
constexpr unsigned kExitShutdown = 1;
constexpr unsigned kExitReboot = 2;
constexpr unsigned kExitForce = 4;

// Maps a FailAction word (compared whole after ASCII lower-casing) to its flags:
// "logoff" 4, "reboot" 6, "shutdown" 5. Returns 0 for "exit" and every other text.
unsigned FailActionFlags(const std::string& fail_action);

// Requests the exit described by |flags|. A log-off (0 or 4) needs no privilege step;
// reboot and shut-down first ask the session manager for permission. Shows "OpenProcessToken
// failed.", "AdjustTokenPrivileges enable failed." or "Exit Windows failed." through
// boxes.Alert as the failure demands, then calls |done| with true when the request was
// accepted. Returns at once: the session manager's answers come later, and |done| runs once
// they have (or once the failure's message box has closed), on the window's thread.
void DoExitWindows(unsigned flags, SessionManager& sessions, MessageBoxes& boxes,
                   std::function<void(bool accepted)> done);

#endif  // UPLINKER_CHECK_FAIL_ACTION_H_
