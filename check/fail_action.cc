#include "check/fail_action.h"

#include <utility>

#include "base/ascii.h"
#include "base/message_box.h"
#include "check/session_manager.h"

unsigned FailActionFlags(const std::string& fail_action) {
  const std::string word = AsciiLower(fail_action);
  if (word == "logoff") return kExitLogoff | kExitForce;
  if (word == "reboot") return kExitReboot | kExitForce;
  if (word == "shutdown") return kExitShutdown | kExitForce;
  return 0;  // "exit" and every other text: nothing to request
}

namespace {

// The last step of every path: the request's own answer.
std::function<void(bool)> Concluding(MessageBoxes& boxes, std::function<void(bool)> done) {
  return [&boxes, done = std::move(done)](bool accepted) {
    if (!accepted) boxes.Alert("Exit Windows failed.");
    done(accepted);
  };
}

}  // namespace

void DoExitWindows(unsigned flags, SessionManager& sessions, MessageBoxes& boxes,
                   std::function<void(bool accepted)> done) {
  if (flags == kExitLogoff || flags == (kExitLogoff | kExitForce)) {
    // A log-off needs no privilege: any user may end their own session.
    sessions.TerminateOwnSession(Concluding(boxes, std::move(done)));
    return;
  }
  const PowerAction action = (flags & kExitReboot) ? PowerAction::kReboot : PowerAction::kPowerOff;
  // The references hold for as long as an answer can come: a session manager drops every
  // reply still out when it is destroyed, and the boxes must outlive the session manager.
  sessions.QueryPermission(action, [action, &sessions, &boxes, done = std::move(done)](
                                       bool reached, const std::string& answer) mutable {
    if (!reached) {
      boxes.Alert("OpenProcessToken failed.");
      done(false);
    } else if (answer != "yes") {
      boxes.Alert("AdjustTokenPrivileges enable failed.");
      done(false);
    } else {
      sessions.Request(action, Concluding(boxes, std::move(done)));
    }
  });
}
