#include "ui/message_request.h"

#include <algorithm>
#include <utility>

#include "check/check_view.h"

namespace {

constexpr char kHeader[] = "uplinker-message 1\n";
constexpr size_t kHeaderSize = sizeof(kHeader) - 1;
// Two strings share what is left after the header and the fixed-size fields.
constexpr size_t kMaxString = 16 * 1024;

void PutNumber(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutInt(std::string& out, int value) {
  PutNumber(out, static_cast<uint32_t>(value), 4);
}

void PutString(std::string& out, const std::string& text) {
  const size_t length = std::min(text.size(), kMaxString);
  PutNumber(out, length, 4);
  out.append(text, 0, length);
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  bool Number(int bytes, uint64_t& value) {
    if (bytes_.size() - pos_ < static_cast<size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i) {
      value |= static_cast<uint64_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    }
    pos_ += bytes;
    return true;
  }

  bool Int(int& value) {
    uint64_t raw = 0;
    if (!Number(4, raw)) return false;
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

namespace {
constexpr char kPortalHeader[] = "uplinker-portal 1\n";
constexpr size_t kPortalHeaderSize = sizeof(kPortalHeader) - 1;
}  // namespace

std::string EncodePortalRequest(const PortalRequest& request) {
  std::string out(kPortalHeader, kPortalHeaderSize);
  PutString(out, request.Url);
  PutString(out, request.Host);
  PutNumber(out, request.OwnerXid, 8);
  out += request.AlwaysOnTop ? '\1' : '\0';
  return out;
}

bool DecodePortalRequest(const std::string& bytes, PortalRequest& request) {
  if (bytes.size() > kMaxMessageRequestSize ||
      bytes.compare(0, kPortalHeaderSize, kPortalHeader) != 0) {
    return false;
  }
  Reader in(bytes);
  return in.Skip(kPortalHeaderSize) && in.String(request.Url) && in.String(request.Host) &&
         in.Number(8, request.OwnerXid) && in.Bool(request.AlwaysOnTop) && in.AtEnd();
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
        case 255:
          return -1;
        case kHelperLostDisplay:
          line = "uplinker: lost the connection to the display";
          return kMessageWindowLostDisplay;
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
  const std::string digits = bytes.substr(sizeof kWord - 1, end - (sizeof kWord - 1));
  if (digits.empty() || digits.size() > 19 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  xid = std::stoul(digits);
  return true;
}

int64_t HelperTimeLimitSeconds(int timer) {
  return timer > 0 ? static_cast<int64_t>(timer) + 5 : 0;
}

bool TakeNoteLine(std::string& buffer, std::string& line) {
  const size_t end = buffer.find('\n');
  if (end == std::string::npos) return false;
  line.assign(buffer, 0, end + 1);
  buffer.erase(0, end + 1);
  return true;
}

namespace {

constexpr size_t kFrameHeaderSize = 5;

bool KnownFrameKind(char kind) {
  return kind == static_cast<char>(MessageFrameKind::kRequest) ||
         kind == static_cast<char>(MessageFrameKind::kUpdate);
}

}  // namespace

std::string EncodeMessageFrame(MessageFrameKind kind, const std::string& payload) {
  std::string out(1, static_cast<char>(kind));
  PutNumber(out, payload.size(), 4);
  return out + payload;
}

std::string MessageUpdateFrame(const std::string& report) {
  if (report.size() > kMaxString) return std::string();
  return EncodeMessageFrame(MessageFrameKind::kUpdate, report);
}

FrameTaken TakeMessageFrame(std::string& buffer, MessageFrameKind& kind, std::string& payload) {
  if (buffer.empty()) return FrameTaken::kIncomplete;
  if (!KnownFrameKind(buffer[0])) return FrameTaken::kBad;
  Reader in(buffer);
  uint64_t length = 0;
  if (!in.Skip(1) || !in.Number(4, length)) return FrameTaken::kIncomplete;
  if (length > kMaxMessageFrameSize) return FrameTaken::kBad;
  if (buffer.size() - kFrameHeaderSize < length) return FrameTaken::kIncomplete;
  kind = static_cast<MessageFrameKind>(buffer[0]);
  payload.assign(buffer, kFrameHeaderSize, static_cast<size_t>(length));
  buffer.erase(0, kFrameHeaderSize + static_cast<size_t>(length));
  return FrameTaken::kFrame;
}

void MessageFrameQueue::Push(std::string frame) {
  if (frame.empty()) return;
  if (Size() == 0) {
    current_ = std::move(frame);
    sent_ = 0;
  } else {
    next_ = std::move(frame);
  }
}

void MessageFrameQueue::Written(size_t count) {
  sent_ += std::min(count, Size());
  if (Size() != 0) return;
  current_ = std::move(next_);
  next_.clear();
  sent_ = 0;
}

void MessageFrameQueue::Clear() {
  current_.clear();
  next_.clear();
  sent_ = 0;
}
