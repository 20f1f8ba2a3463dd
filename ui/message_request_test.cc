#include "ui/message_request.h"

#include "check/check_view.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// What each string may take up: far more than the settings file hands out (2047 bytes), and
// two of them with the fixed fields stay within kMaxMessageRequestSize.
constexpr size_t kStringCap = 16 * 1024;

MessageRequest Sample() {
  MessageRequest request;
  request.Message.Title = std::string("Offline \xC3\xA9\0page", 14);
  request.Message.ErrorURL = "/srv/error page.html";
  request.Message.Height = -300;
  request.Message.Width = INT_MAX;
  request.Message.Left = INT_MIN;
  request.Message.Top = -1;
  request.Message.Timer = 30;
  request.AlwaysOnTop = 1;
  request.OwnerXid = 0xFFFFFFFFFFFFFFFFull;
  request.HasOwnerOrigin = true;
  request.OwnerX = -100;
  request.OwnerY = 77;
  request.Report = "{\"state\": \"timed-out\"}\n";
  return request;
}

// The helper opens the window from the Message settings alone, all of them: they are walked
// by the schema, so that one added to it is compared without being named here.
bool IsMessageSetting(const SettingRow& row) {
  return std::string(row.section) == "Message";
}

// |request| with each Message setting at a value of its own, none of them a default.
MessageRequest WithEveryMessageSetting(MessageRequest request) {
  CAppSettings settings;
  settings.Message = request.Message;
  int n = 0;
  for (const SettingRow& row : SettingsSchema()) {
    if (!IsMessageSetting(row)) continue;
    ++n;
    if (row.type == SettingType::kString) {
      row.text(settings) = std::string(row.key) + " " + std::to_string(n);
    } else {
      row.number(settings) = -1000 - n;
    }
  }
  request.Message = settings.Message;
  return request;
}

void ExpectSame(const MessageRequest& a, const MessageRequest& b) {
  // The schema reaches a field only through a record it may write.
  CAppSettings left;
  CAppSettings right;
  left.Message = a.Message;
  right.Message = b.Message;
  for (const SettingRow& row : SettingsSchema()) {
    if (!IsMessageSetting(row)) continue;
    SCOPED_TRACE(row.key);
    if (row.type == SettingType::kString) {
      EXPECT_EQ(row.text(left), row.text(right));
    } else {
      EXPECT_EQ(row.number(left), row.number(right));
    }
  }
  EXPECT_EQ(a.AlwaysOnTop, b.AlwaysOnTop);
  EXPECT_EQ(a.OwnerXid, b.OwnerXid);
  EXPECT_EQ(a.HasOwnerOrigin, b.HasOwnerOrigin);
  EXPECT_EQ(a.OwnerX, b.OwnerX);
  EXPECT_EQ(a.OwnerY, b.OwnerY);
  EXPECT_EQ(a.Report, b.Report);
}

TEST(MessageRequestTest, EveryFieldSurvivesTheChannel) {
  const MessageRequest empty;
  for (const MessageRequest& request : {Sample(), empty, WithEveryMessageSetting(Sample())}) {
    MessageRequest decoded;
    decoded.Message.Title = "stale";
    ASSERT_TRUE(DecodeMessageRequest(EncodeMessageRequest(request), decoded));
    ExpectSame(request, decoded);
  }
}

TEST(MessageRequestTest, OnlyExactlyOneWholeRequestDecodes) {
  const std::string bytes = EncodeMessageRequest(Sample());
  MessageRequest decoded;
  // Every truncation, as a helper whose channel closed early would read it.
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodeMessageRequest(bytes.substr(0, n), decoded)) << n;
  }
  EXPECT_FALSE(DecodeMessageRequest(bytes + '\0', decoded));
  EXPECT_FALSE(DecodeMessageRequest("x" + bytes.substr(1), decoded));

  // The owner-origin flag is the byte after the 8-byte window id, 9 bytes before the
  // report's length and text.
  std::string flag = bytes;
  flag[flag.size() - 9 - 4 - Sample().Report.size()] = '\2';
  EXPECT_FALSE(DecodeMessageRequest(flag, decoded));
  // A title length that points past the end.
  const size_t title_length_at = std::string("uplinker-message 1\n").size();
  std::string length = bytes;
  length[title_length_at + 3] = '\x7F';
  EXPECT_FALSE(DecodeMessageRequest(length, decoded));
}

TEST(MessageRequestTest, OverlongStringsAreCutToStayWithinTheLimit) {
  MessageRequest request;
  request.Message.Title = std::string(5 << 20, 't');
  request.Message.ErrorURL = std::string(5 << 20, 'u');
  const std::string bytes = EncodeMessageRequest(request);
  EXPECT_LE(bytes.size(), kMaxMessageRequestSize);
  MessageRequest decoded;
  ASSERT_TRUE(DecodeMessageRequest(bytes, decoded));
  EXPECT_EQ(decoded.Message.Title.size(), kStringCap);
  EXPECT_EQ(decoded.Message.Title, request.Message.Title.substr(0, decoded.Message.Title.size()));
  EXPECT_EQ(decoded.Message.ErrorURL.size(), decoded.Message.Title.size());
  EXPECT_FALSE(DecodeMessageRequest(bytes + std::string(kMaxMessageRequestSize, 'x'), decoded));
}

// Encoder and decoder hold a string to the same cap: one of exactly that many bytes goes
// through whole, and one byte more is cut by the encoder and refused by the decoder.
TEST(MessageRequestTest, StringsAreHeldToTheCapExactly) {
  const struct {
    size_t length;
    size_t decoded;
  } cases[] = {
      {kStringCap - 1, kStringCap - 1},
      {kStringCap, kStringCap},
      {kStringCap + 1, kStringCap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    MessageRequest request = Sample();
    // Every byte differs from its neighbour, so a cut shows where it fell.
    request.Message.ErrorURL.clear();
    for (size_t i = 0; i < c.length; ++i)
      request.Message.ErrorURL += static_cast<char>('a' + i % 26);
    MessageRequest decoded;
    ASSERT_TRUE(DecodeMessageRequest(EncodeMessageRequest(request), decoded));
    EXPECT_EQ(decoded.Message.ErrorURL, request.Message.ErrorURL.substr(0, c.decoded));
    EXPECT_EQ(decoded.Message.Title, request.Message.Title);
  }

  // A title that says it is one byte over the cap, and is: the bytes are all there.
  MessageRequest request;
  request.Message.Title = std::string(kStringCap, 't');
  std::string bytes = EncodeMessageRequest(request);
  const size_t title_length_at = std::string("uplinker-message 1\n").size();
  const size_t over = kStringCap + 1;
  for (int i = 0; i < 4; ++i)
    bytes[title_length_at + i] = static_cast<char>((over >> (8 * i)) & 0xFF);
  bytes.insert(title_length_at + 4, 1, 't');
  MessageRequest decoded;
  EXPECT_FALSE(DecodeMessageRequest(bytes, decoded));
}

// The portal window's request goes over the same channel to the same helper: its fields
// come through, it is told from a message window's request both ways, and only one whole
// request decodes.
TEST(MessageRequestTest, PortalRequestsSurviveTheChannelAndNothingElseDecodes) {
  PortalRequest sample;
  sample.Url = "http://portal.example/login?next=%2Fgenerate_204";
  sample.Host = std::string("portal.\xC3\xA9\0x", 10);
  sample.OwnerXid = 0x8000000000000001ull;
  sample.AlwaysOnTop = true;
  for (const PortalRequest& request : {sample, PortalRequest()}) {
    PortalRequest decoded;
    decoded.Url = "stale";
    ASSERT_TRUE(DecodePortalRequest(EncodePortalRequest(request), decoded));
    EXPECT_EQ(decoded.Url, request.Url);
    EXPECT_EQ(decoded.Host, request.Host);
    EXPECT_EQ(decoded.OwnerXid, request.OwnerXid);
    EXPECT_EQ(decoded.AlwaysOnTop, request.AlwaysOnTop);
  }

  const std::string bytes = EncodePortalRequest(sample);
  PortalRequest portal;
  MessageRequest message;
  EXPECT_FALSE(DecodeMessageRequest(bytes, message));
  EXPECT_FALSE(DecodePortalRequest(EncodeMessageRequest(Sample()), portal));
  for (size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(DecodePortalRequest(bytes.substr(0, n), portal)) << n;
  }
  EXPECT_FALSE(DecodePortalRequest(bytes + '\0', portal));
  // The always-on-top flag is the last byte.
  std::string flag = bytes;
  flag.back() = '\2';
  EXPECT_FALSE(DecodePortalRequest(flag, portal));

  // A URL over the cap is cut as the message window's strings are, and the whole stays
  // within the limit.
  PortalRequest huge;
  huge.Url = std::string(5 << 20, 'u');
  huge.Host = std::string(5 << 20, 'h');
  const std::string cut = EncodePortalRequest(huge);
  EXPECT_LE(cut.size(), kMaxMessageRequestSize);
  ASSERT_TRUE(DecodePortalRequest(cut, portal));
  EXPECT_EQ(portal.Url.size(), kStringCap);
  EXPECT_EQ(portal.Host.size(), kStringCap);
  EXPECT_FALSE(DecodePortalRequest(cut + std::string(kMaxMessageRequestSize, 'x'), portal));
}

TEST(MessageRequestTest, HowTheHelperEndedGivesTheResult) {
  // The expected parts include the punctuation after a number, which pins the whole number;
  // "signal 9;" also shows that an empty detail leaves no empty parentheses.
  struct Case {
    HelperEnd end;
    int result;
    const char* line;  // a part of the line, or null for none
  } cases[] = {
      {{HelperEnd::kExited, 1, ""}, 1, nullptr},
      {{HelperEnd::kExited, 2, ""}, 2, nullptr},
      {{HelperEnd::kExited, 201, ""}, 201, nullptr},
      {{HelperEnd::kExited, 255, ""}, -1, nullptr},
      {{HelperEnd::kExited, kHelperLostDisplay, ""},
       kMessageWindowLostDisplay,
       "lost the connection to the display"},
      {{HelperEnd::kExited, 0, ""}, 2, "exit code 0,"},
      {{HelperEnd::kExited, 133, ""}, 2, "exit code 133,"},
      {{HelperEnd::kExited, 86, ""}, 2, "exit code 86,"},
      {{HelperEnd::kSignaled, 11, "Segmentation fault"}, 2, "signal 11 (Segmentation fault)"},
      {{HelperEnd::kSignaled, 9, ""}, 2, "signal 9;"},
      {{HelperEnd::kNotStarted, 0, "no uplinker-message"},
       2,
       "cannot start the message "
       "window: no uplinker-message"},
      {{HelperEnd::kTimedOut, 9, ""}, 2, "did not end 5 s after its countdown"},
  };
  for (const Case& c : cases) {
    // Starts out filled, so the cases without a line prove that the function clears it.
    std::string line = "stale";
    EXPECT_EQ(MessageResultOf(c.end, line), c.result) << c.end.kind << " " << c.end.code;
    if (!c.line) {
      EXPECT_EQ(line, "");
      continue;
    }
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(line.rfind("uplinker: ", 0), 0u) << line;
    // RunMessageProcess adds the newline when it prints the line.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  }
}

TEST(MessageRequestTest, TheTimeLimitFollowsTheCountdown) {
  // Zero and negative countdowns give no limit, and the last pair fails if the sum is computed in
  // 32 bits.
  const std::vector<std::pair<int, int64_t>> cases = {
      {0, 0}, {-5, 0}, {INT_MIN, 0}, {1, 6}, {3, 8}, {INT_MAX, int64_t{INT_MAX} + 5}};
  for (const auto& [timer, limit] : cases) EXPECT_EQ(HelperTimeLimitSeconds(timer), limit) << timer;
}

// The helper's note comes from another process: only a whole, well-formed first line counts,
// and no number can overflow the parse.
TEST(MessageRequestTest, OnlyAWholeShownNoteCounts) {
  unsigned long xid = 7;
  EXPECT_TRUE(ParseMessageShownNote(MessageShownNote(0x600003), xid));
  EXPECT_EQ(xid, 0x600003ul);
  EXPECT_TRUE(ParseMessageShownNote("shown 0\nmore", xid));
  EXPECT_EQ(xid, 0ul);
  for (const char* bad : {"", "shown 12", "shown \n", "shown -1\n", "shown 1x\n", "Shown 1\n",
                          "shown 99999999999999999999\n", "shown  1\n"}) {
    xid = 7;
    EXPECT_FALSE(ParseMessageShownNote(bad, xid)) << bad;
    EXPECT_EQ(xid, 7ul) << bad;
  }
}

// Notes arrive as the socket cuts them: each whole line comes off once, and a part-line waits
// for the rest.
TEST(MessageRequestTest, NotesComeOffALineAtATime) {
  std::string buffer = MessageShownNote(42) + kMessageRetryNote + "ret";
  std::string line = "stale";
  std::vector<std::string> lines;
  while (TakeNoteLine(buffer, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"shown 42\n", "retry\n"}));
  EXPECT_EQ(buffer, "ret");
  buffer += "ry\n\n";
  ASSERT_TRUE(TakeNoteLine(buffer, line));
  EXPECT_EQ(line, kMessageRetryNote);
  ASSERT_TRUE(TakeNoteLine(buffer, line));
  EXPECT_EQ(line, "\n");
  EXPECT_FALSE(TakeNoteLine(buffer, line));
  EXPECT_TRUE(buffer.empty());
}

// Whatever sizes the reads come in, the frames come out whole and in order: the request
// first, then the updates, the empty one too.
TEST(MessageFrameTest, FramesComeOffTheStreamWhateverTheCuts) {
  const std::string request = EncodeMessageRequest(Sample());
  const std::string stream = EncodeMessageFrame(MessageFrameKind::kRequest, request) +
                             MessageUpdateFrame("{\"state\": \"checking\"}") +
                             MessageUpdateFrame("") + MessageUpdateFrame("{}");
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
    SCOPED_TRACE(chunk);
    std::string buffer;
    std::vector<std::pair<MessageFrameKind, std::string>> frames;
    for (size_t at = 0; at < stream.size(); at += chunk) {
      buffer += stream.substr(at, chunk);
      MessageFrameKind kind;
      std::string payload;
      FrameTaken taken;
      while ((taken = TakeMessageFrame(buffer, kind, payload)) == FrameTaken::kFrame) {
        frames.emplace_back(kind, payload);
      }
      ASSERT_EQ(taken, FrameTaken::kIncomplete);
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].first, MessageFrameKind::kRequest);
    MessageRequest decoded;
    ASSERT_TRUE(DecodeMessageRequest(frames[0].second, decoded));
    ExpectSame(Sample(), decoded);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(frames[i].first, MessageFrameKind::kUpdate);
    EXPECT_EQ(frames[1].second, "{\"state\": \"checking\"}");
    EXPECT_EQ(frames[2].second, "");
    EXPECT_EQ(frames[3].second, "{}");
  }
}

// A frame cut short waits and takes nothing; garbage is told at its first bytes, before
// the rest of a length that could only be waited for in vain.
TEST(MessageFrameTest, TruncatedAndGarbageFrames) {
  const auto length = [](uint64_t n) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
    return out;
  };
  const struct {
    std::string bytes;
    FrameTaken taken;
    std::string payload;
  } cases[] = {
      {"", FrameTaken::kIncomplete, ""},
      {"U", FrameTaken::kIncomplete, ""},
      {"U" + length(3).substr(0, 3), FrameTaken::kIncomplete, ""},
      {"U" + length(3) + "ab", FrameTaken::kIncomplete, ""},
      {"Q" + length(kMaxMessageFrameSize), FrameTaken::kIncomplete, ""},
      {"U" + length(3) + "abc", FrameTaken::kFrame, "abc"},
      {"U" + length(0), FrameTaken::kFrame, ""},
      {"U" + length(kMaxMessageFrameSize + 1), FrameTaken::kBad, ""},
      {"U" + length(0xFFFFFFFF), FrameTaken::kBad, ""},
      {"u" + length(1) + "x", FrameTaken::kBad, ""},
      {std::string(1, '\0'), FrameTaken::kBad, ""},
      {"{\"state\": \"timed-out\"}", FrameTaken::kBad, ""},
      {"uplinker-message 1\n", FrameTaken::kBad, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::string buffer = c.bytes + (c.taken == FrameTaken::kFrame ? "U" : "");
    MessageFrameKind kind = MessageFrameKind::kRequest;
    std::string payload = "stale";
    EXPECT_EQ(TakeMessageFrame(buffer, kind, payload), c.taken);
    if (c.taken == FrameTaken::kFrame) {
      EXPECT_EQ(kind, MessageFrameKind::kUpdate);
      EXPECT_EQ(payload, c.payload);
      EXPECT_EQ(buffer, "U");
    } else {
      EXPECT_EQ(buffer, c.bytes);
    }
  }
}

// An update carries a report the request could have carried, or nothing at all: a JSON text
// cut short would be no report.
TEST(MessageFrameTest, AnUpdateHoldsTheWholeReportOrNothing) {
  std::string buffer = MessageUpdateFrame(std::string(kStringCap, 'r'));
  MessageFrameKind kind;
  std::string payload;
  ASSERT_EQ(TakeMessageFrame(buffer, kind, payload), FrameTaken::kFrame);
  EXPECT_EQ(payload.size(), kStringCap);
  EXPECT_EQ(MessageUpdateFrame(std::string(kStringCap + 1, 'r')), "");
}

// However many updates come while the helper does not read, the program holds at most the
// frame it has begun and the latest one; a begun frame is finished before the next starts.
TEST(MessageFrameTest, TheQueueFinishesWhatItBeganAndKeepsOnlyTheLatest) {
  const auto pending = [](const MessageFrameQueue& queue) {
    return std::string(queue.Data(), queue.Size());
  };
  MessageFrameQueue queue;
  EXPECT_EQ(queue.Size(), 0u);
  queue.Push("");
  EXPECT_EQ(queue.Size(), 0u);
  queue.Push("first");
  EXPECT_EQ(pending(queue), "first");
  queue.Written(2);
  for (const char* frame : {"second", "third", "fourth"}) queue.Push(frame);
  EXPECT_EQ(pending(queue), "rst");
  queue.Written(3);
  EXPECT_EQ(pending(queue), "fourth");
  // A count past the end takes only what there was.
  queue.Written(100);
  EXPECT_EQ(queue.Size(), 0u);
  queue.Push("fifth");
  EXPECT_EQ(pending(queue), "fifth");
  queue.Push("sixth");
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
  queue.Written(1);
  EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
