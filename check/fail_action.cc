/*
 * Maps a configured word to exit flags, and separately carries out such flags through the session
 * manager, where the first step that fails shows one alert and ends the request with false.
 */
#include "check/fail_action.h"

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

bool DoExitWindows(unsigned flags, SessionManager& sessions, MessageBoxes& boxes) {
  // kExitLogoff is 0, so no bit can reveal it and the whole value is compared with 0 and 4.
  // FailActionFlags returns 0 for no action, so a caller must stop on 0 before coming here.
  if (flags == kExitLogoff || flags == (kExitLogoff | kExitForce)) {
    // A log-off needs no privilege: any user may end their own session.
    if (sessions.TerminateOwnSession()) return true;
    boxes.Alert("Exit Windows failed.");
    return false;
  }
  // Only the reboot bit decides: 6 & 2 is non-zero and reboots, 5 & 2 is 0 and powers off.
  const PowerAction action = (flags & kExitReboot) ? PowerAction::kReboot : PowerAction::kPowerOff;
  std::string answer;
  if (!sessions.QueryPermission(action, &answer)) {
    boxes.Alert("OpenProcessToken failed.");
    return false;
  }
  if (answer != "yes") {
    boxes.Alert("AdjustTokenPrivileges enable failed.");
    return false;
  }
  if (sessions.Request(action)) return true;
  boxes.Alert("Exit Windows failed.");
  return false;
}
