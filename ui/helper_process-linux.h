// Starting the helper program uplinker-message, which shows every window that needs the web
// engine (the message window, the portal login window), so that the engine never runs in
// the program's own process.
#ifndef UPLINKER_UI_HELPER_PROCESS_LINUX_H_
#define UPLINKER_UI_HELPER_PROCESS_LINUX_H_

#include <gio/gio.h>
#include <sys/types.h>

#include <string>

#include "base/fd-posix.h"

// The helper's file name, found beside the executable (the build tree) or in the installed
// helper folder.
#define UPLINKER_MESSAGE_HELPER_FILE "uplinker-message"

// The helper's path, beside the executable first, then in the installed helper folder;
// empty when neither exists.
std::string FindHelperProgram();

// What a helper that cannot be found is said to be: where it was looked for.
extern const char kNoHelperProgram[];

// Starts |helper| with the encoded |request| on its descriptor 3, which is one end of a
// socket: the request goes as the channel's first frame (EncodeMessageFrame), the helper
// writes its notes back on the same socket, and the program may send more frames later. The request
// is written whole before the helper starts (it must fit the socket's buffer), so the program never
// waits on a helper that does not read.
//
// The helper leads a process group of its own (the web engine's processes join it, and
// kill(-pid, SIGKILL) ends them all), dies with the program (SIGKILL at the program's
// death), inherits no other descriptor, and runs without a session bus of its own starting
// when the program has none. Returns the process and stores its pid in |pid| and the
// program's end of the socket (non-blocking, for the notes) in |notes|; null with |error|
// saying why when it cannot be started.
GSubprocess* StartHelper(const std::string& helper, const std::string& request, pid_t& pid,
                         Fd& notes, std::string& error);

#endif  // UPLINKER_UI_HELPER_PROCESS_LINUX_H_
