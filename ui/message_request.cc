/*
 * Turns a request into bytes and back, and translates the helper's exit and its shown note into
 * values the program acts on. The Put functions append fields to a string, and Reader takes them
 * off again with a cursor. Nothing in the bytes names a field, so EncodeMessageRequest and
 * DecodeMessageRequest must list the same fields, widths and order. Decoding stops at the first
 * field that fails.
 */
#include "ui/message_request.h"

#include <algorithm>

#include "check/check_view.h"

namespace {

constexpr char kHeader[] = "uplinker-message 1\n";
constexpr size_t kHeaderSize = sizeof(kHeader) - 1;
// Two strings share what is left after the header and the fixed-size fields.
constexpr size_t kMaxString = 16 * 1024;

// Low byte first, whatever the machine's own order: 300 in 4 bytes becomes 2C 01 00 00.
void PutNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutInt(std::string& out, int value) {
  PutNumber(out, static_cast<uint32_t>(value), 4);
}

// The length written is that of the cut text, so prefix and bytes agree. The cut counts bytes and
// may split a multi-byte character.
void PutString(std::string& out, const std::string& text) {
  const size_t length = std::min(text.size(), kMaxString);
  PutNumber(out, length, 4);
  out.append(text, 0, length);
}

// Holds a reference, so the bytes must outlive it. A failed String may already have consumed its
// length, so reading cannot resume after a failure.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  bool Number(int bytes, uint64_t& value) {
    // pos_ never passes the end, so this subtraction cannot wrap.
    if (bytes_.size() - pos_ < static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) {
      // Through unsigned char first: a negative char would sign-extend and set all the higher
      // bits.
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += bytes;
    return true;
  }

  bool Int(int& value) {
    uint64_t raw = 0;
    if (!Number(4, raw)) return false;
    // Restores the sign: -1 travels as FF FF FF FF and comes back as -1, not 4294967295.
    value = static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(raw)));
    return true;
  }

  bool Bool(bool& value) {
    uint64_t raw = 0;
    if (!Number(1, raw) || raw > 1) return false;
    value = raw == 1;
    return true;
  }

  bool String(std::string& value) {
    uint64_t length = 0;
    // Number has already moved pos_ past the prefix, so the remainder compared here is the text
    // alone.
    if (!Number(4, length) || length > kMaxString || length > bytes_.size() - pos_) return false;
    value.assign(bytes_, pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return true;
  }

  bool Skip(size_t count) {
    if (bytes_.size() - pos_ < count) return false;
    pos_ += count;
    return true;
  }

  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

}  // namespace

// At most 49228 bytes: 19 of header, 45 of fixed-size fields and three strings of 4 + 16384 each.
std::string EncodeMessageRequest(const MessageRequest& request) {
  std::string out(kHeader, kHeaderSize);
  PutString(out, request.Message.Title);
  PutString(out, request.Message.ErrorURL);
  PutInt(out, request.Message.Height);
  PutInt(out, request.Message.Width);
  PutInt(out, request.Message.Left);
  PutInt(out, request.Message.Top);
  PutInt(out, request.Message.Timer);
  PutInt(out, request.Message.KeepChecking);
  PutInt(out, request.AlwaysOnTop);
  PutNumber(out, request.OwnerXid, 8);
  out += request.HasOwnerOrigin ? '\1' : '\0';
  PutInt(out, request.OwnerX);
  PutInt(out, request.OwnerY);
  // A report cut short would be no JSON: one too long for the limit is left out whole.
  PutString(out, request.Report.size() <= kMaxString ? request.Report : std::string());
  return out;
}

bool DecodeMessageRequest(const std::string& bytes, MessageRequest& request) {
  // Input shorter than the header compares unequal, so empty bytes are refused here too.
  if (bytes.size() > kMaxMessageRequestSize || bytes.compare(0, kHeaderSize, kHeader) != 0) {
    return false;
  }
  Reader in(bytes);
  return in.Skip(kHeaderSize) && in.String(request.Message.Title) &&
         in.String(request.Message.ErrorURL) && in.Int(request.Message.Height) &&
         in.Int(request.Message.Width) && in.Int(request.Message.Left) &&
         in.Int(request.Message.Top) && in.Int(request.Message.Timer) &&
         in.Int(request.Message.KeepChecking) && in.Int(request.AlwaysOnTop) &&
         in.Number(8, request.OwnerXid) && in.Bool(request.HasOwnerOrigin) &&
         in.Int(request.OwnerX) && in.Int(request.OwnerY) && in.String(request.Report) &&
         in.AtEnd();
}

int MessageResultOf(const HelperEnd& end, std::string& line) {
  line.clear();
  const std::string detail = end.detail.empty() ? "" : " (" + end.detail + ")";
  switch (end.kind) {
    case HelperEnd::kExited:
      switch (end.code) {
        case 1:
        case 2:
        case 201:
          return end.code;
        // An exit status keeps only eight bits, so -1 arrives as 255.
        case 255:
          return -1;
        case kHelperLostDisplay:
          line = "uplinker: lost the connection to the display";
          return kMessageWindowLostDisplay;
        // Status 0 lands here as well: a normal exit without a result still counts as the close
        // box.
        default:
          line = "uplinker: the message window ended with exit code " + std::to_string(end.code) +
                 ", which is no result; going on as for its close box";
          return 2;
      }
    case HelperEnd::kSignaled:
      line = "uplinker: the message window was ended by signal " + std::to_string(end.code) +
             detail + "; going on as for its close box";
      return 2;
    case HelperEnd::kNotStarted:
      line = "uplinker: cannot start the message window" +
             (end.detail.empty() ? std::string() : ": " + end.detail) +
             "; going on as for its close box";
      return 2;
    case HelperEnd::kTimedOut:
      line = "uplinker: the message window did not end " +
             std::string("5 s after its countdown; ended it, going on as for its close box");
      return 2;
  }
  return 2;
}

std::string MessageShownNote(unsigned long xid) {
  return "shown " + std::to_string(xid) + "\n";
}

bool ParseMessageShownNote(const std::string& bytes, unsigned long& xid) {
  const size_t end = bytes.find('\n');
  static const char kWord[] = "shown ";
  if (end == std::string::npos || bytes.compare(0, sizeof kWord - 1, kWord) != 0) return false;
  // The word holds no newline, so once it matches, end is at least 6 and the length cannot wrap.
  // "shown 42\n" leaves "42".
  const std::string digits = bytes.substr(sizeof kWord - 1, end - (sizeof kWord - 1));
  // Nineteen digits always fit a 64-bit unsigned long, and the digit check keeps out signs and
  // spaces that stoul would accept.
  if (digits.empty() || digits.size() > 19 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  xid = std::stoul(digits);
  return true;
}

int64_t HelperTimeLimitSeconds(int timer) {
  // Widened before adding, since a timer near INT_MAX would overflow int; 30 gives 35.
  return timer > 0 ? static_cast<int64_t>(timer) + 5 : 0;
}
