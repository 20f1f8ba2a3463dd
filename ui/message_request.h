// The message window runs in a helper program of its own, so that an abort or a hang of the
// web engine ends only that process and the failure action still follows. This is the
// logic both sides share: what the program tells the helper, and what the helper's end
// means to the program.
#ifndef UPLINKER_UI_MESSAGE_REQUEST_H_
#define UPLINKER_UI_MESSAGE_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/app_settings.h"

// Everything the helper needs to open the window as the program would have.
struct MessageRequest {
  MessageSettings Message;
  int AlwaysOnTop = 0;
  // The owner, the progress window: its X window id (0 when there is none, or it is not an
  // X window) and the top-left corner of its client area on the screen, where the message
  // window goes unless Message/Left and Message/Top place it.
  uint64_t OwnerXid = 0;
  bool HasOwnerOrigin = false;
  int OwnerX = 0;
  int OwnerY = 0;
  // The run's report (JSON), which the page gets as window.uplinker; empty for none.
  std::string Report;
};

// The encoded request never exceeds this; a decoder refuses anything longer.
constexpr size_t kMaxMessageRequestSize = 64 * 1024;

// A self-delimiting byte string: a fixed header, then every field in a fixed order, numbers
// as little-endian bytes and strings with a 4-byte length in front. Strings longer than
// the settings reader ever produces are cut so that the whole stays within
// kMaxMessageRequestSize.
std::string EncodeMessageRequest(const MessageRequest& request);

// The request in |bytes|, which must be exactly one encoded request: false for anything
// else (a wrong header, a truncation, extra bytes, a length past the end, a boolean that is
// not 0 or 1), leaving |request| unspecified.
bool DecodeMessageRequest(const std::string& bytes, MessageRequest& request);

// The same helper also shows the captive-portal login window (General/PortalLogin): the
// page to open, the host its title names, and the progress window it stands over. Encoded
// as a request is, under a header of its own, so that neither decodes as the other.
struct PortalRequest {
  std::string Url;
  std::string Host;
  // The progress window's X window id; 0 when there is none, or it is not an X window.
  uint64_t OwnerXid = 0;
  // General/AlwaysOnTop: the window is kept above other windows as the progress window is.
  bool AlwaysOnTop = false;
};
std::string EncodePortalRequest(const PortalRequest& request);
bool DecodePortalRequest(const std::string& bytes, PortalRequest& request);

// The helper's exit status when its display connection broke while the window showed.
constexpr int kHelperLostDisplay = 4;

// How the helper ended, as the program saw it.
struct HelperEnd {
  enum Kind {
    kExited,      // |code| is its exit status (0-255)
    kSignaled,    // |code| is the signal number
    kNotStarted,  // it could not be started
    kTimedOut,    // it outlived its time limit and the program ended it
  };
  Kind kind = kExited;
  int code = 0;
  // What the platform says about it: the signal's name, or why it could not be started.
  std::string detail;
};

// The message window's result for |end|: the helper's exit status when that is one of the
// window's results (1, 2, 201, and 255 for -1), kMessageWindowLostDisplay with the program's
// line for a lost display when it exited with kHelperLostDisplay, otherwise 2, as for the close
// box, so that the failure action follows. For the second kind |line| is the one line (without
// newline) the program writes to standard error; for the first it is left empty.
int MessageResultOf(const HelperEnd& end, std::string& line);

// The seconds the program gives the helper's window before ending the helper: with a
// countdown of |timer| seconds (Message/Timer > 0), the countdown and 5 s more, counted from
// the moment the window appeared; 0 (no limit) without one.
int64_t HelperTimeLimitSeconds(int timer);
// The helper's other bounds, whatever Message/Timer says: its window must appear within
// kHelperAppearSeconds of its start, and a helper whose window has gone is hung once
// kHelperWindowlessSeconds have passed without its end.
constexpr int kHelperAppearSeconds = 10;
constexpr int kHelperWindowlessSeconds = 2;

// What the helper writes back on the request's socket once its window is on the screen:
// "shown XID\n", XID the X window's id in decimal, 0 on a display that is not X11. Parsed by
// ParseMessageShownNote, which takes the first line of |bytes|: false while there is no
// complete line or it is no such note.
std::string MessageShownNote(unsigned long xid);
bool ParseMessageShownNote(const std::string& bytes, unsigned long& xid);

// The helper's note for a click on the page's Retry element, any number of times after the
// shown note. The window stays; the program tries its checks again.
constexpr char kMessageRetryNote[] = "retry\n";

// Takes the first whole line, its newline included, off the front of |buffer| into |line|;
// false, and nothing taken, while |buffer| holds no newline. Notes are read one line at a
// time with it, however the socket cut them.
bool TakeNoteLine(std::string& buffer, std::string& line);

// The channel from the program to the helper (descriptor 3) carries frames: a kind byte,
// the payload's length as 4 little-endian bytes, then the payload. The first frame is the
// request (EncodeMessageRequest); while the window shows, the program may follow it with
// updates, each the run's report anew. The program keeps its end open for them, so the
// helper knows a request's end by its frame, not by the end of the stream.
enum class MessageFrameKind : char { kRequest = 'Q', kUpdate = 'U' };
// No payload is longer; a longer length is garbage.
constexpr size_t kMaxMessageFrameSize = kMaxMessageRequestSize;
std::string EncodeMessageFrame(MessageFrameKind kind, const std::string& payload);
// The update frame for |report|, or nothing when the report is longer than the request
// could have carried (the page then keeps what it has).
std::string MessageUpdateFrame(const std::string& report);

enum class FrameTaken {
  kIncomplete,  // more bytes needed; nothing taken
  kFrame,       // the first frame was taken off |buffer| into |kind| and |payload|
  kBad,         // an unknown kind or a length past the limit: nothing after it can be read
};
FrameTaken TakeMessageFrame(std::string& buffer, MessageFrameKind& kind, std::string& payload);

// What the program still has to write to the helper, bounded whatever the helper does: the
// frame being written and at most one more. A frame, once begun, is written whole, so that
// the stream stays in step; a frame that waits is replaced by a newer one, since each update
// carries the whole report and the page needs only the latest.
class MessageFrameQueue {
 public:
  void Push(std::string frame);
  // The bytes to write next, empty when nothing waits; valid until the next call.
  const char* Data() const { return current_.data() + sent_; }
  size_t Size() const { return current_.size() - sent_; }
  // |count| bytes of Data() were written.
  void Written(size_t count);
  // Nothing more is written (the helper's end has gone).
  void Clear();

 private:
  std::string current_;
  size_t sent_ = 0;
  std::string next_;
};

#endif  // UPLINKER_UI_MESSAGE_REQUEST_H_
