// uplinker-message: the helper program that shows the time-out message window, started by
// uplinker with its request on descriptor 3 (never on the command line or in the
// environment, which other processes can read). Its exit status is the window's result: 1,
// 2, 201, or 255 (-1) when the window cannot be created; 3 when there is no valid request.
// A portal request opens the network login window instead (ui/html/portal_window-webkit.h).
#include <errno.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "base/quiet_write-posix.h"
#include "ui/display_watch-gtk.h"
#include "ui/html/message_window-webkit.h"
#include "ui/html/portal_window-webkit.h"
#include "ui/message_request.h"

namespace {

constexpr int kRequestFd = 3;
constexpr int kNoRequest = 3;

// The request's frame, the first on the channel, into |request|. What follows it in |rest|
// is the start of the updates, which the window reads on.
bool ReadRequest(std::string& request, std::string& rest) {
  char buffer[4096];
  for (;;) {
    MessageFrameKind kind;
    switch (TakeMessageFrame(rest, kind, request)) {
      case FrameTaken::kFrame:
        return kind == MessageFrameKind::kRequest;
      case FrameTaken::kBad:
        return false;
      case FrameTaken::kIncomplete:
        break;
    }
    const ssize_t n = read(kRequestFd, buffer, sizeof(buffer));
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    rest.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string bytes;
  std::string rest;
  const bool read_ok = ReadRequest(bytes, rest);
  MessageRequest request;
  PortalRequest portal;
  const bool is_portal = read_ok && DecodePortalRequest(bytes, portal);
  if (!is_portal && (!read_ok || !DecodeMessageRequest(bytes, request))) {
    ErrorLine("uplinker-message: no valid request on descriptor " + std::to_string(kRequestFd) +
              "; this program is started by uplinker");
    return kNoRequest;
  }
  // The window belongs to the program for window managers and taskbars: the same class.
  g_set_prgname("uplinker");
  if (!gtk_init_check(&argc, &argv)) return 255;
  WatchDisplayConnection(DisplayLoss::kEndTheHelper);
  // The portal window's end is no result: the program only learns that it has gone.
  if (is_portal) return RunPortalWindow(portal, kRequestFd);
  // The same socket carries the window's notes back and the program's updates on.
  const int result = RunMessageWindow(request, kRequestFd, std::move(rest));
  return result == -1 ? 255 : result;
}
