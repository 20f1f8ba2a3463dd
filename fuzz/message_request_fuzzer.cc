// What the message-window helper reads from its channel: any bytes either decode to a
// request that encodes back to exactly those bytes, or are refused; frames come off whole or
// not at all; and whatever the program encodes decodes to the same fields.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "ui/message_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  MessageRequest request;
  if (DecodeMessageRequest(bytes, request)) {
    FUZZ_CHECK(EncodeMessageRequest(request) == bytes);
  }

  // The same bytes as the channel the helper reads on: each frame taken off encodes back to
  // exactly the bytes it took, and what cannot be taken stays as it was.
  std::string stream = bytes;
  for (;;) {
    const std::string before = stream;
    MessageFrameKind kind;
    std::string payload;
    if (TakeMessageFrame(stream, kind, payload) != FrameTaken::kFrame) {
      FUZZ_CHECK(stream == before);
      break;
    }
    FUZZ_CHECK(payload.size() <= kMaxMessageFrameSize);
    FUZZ_CHECK(EncodeMessageFrame(kind, payload) + stream == before);
  }

  // The same input as fields, through the encoder.
  InputReader in(data, size);
  MessageRequest sent;
  sent.Message.Title = in.Sized();
  sent.Message.ErrorURL = in.Sized();
  sent.Message.Height = static_cast<int>(in.Number(4));
  sent.Message.Width = static_cast<int>(in.Number(4));
  sent.Message.Left = static_cast<int>(in.Number(4));
  sent.Message.Top = static_cast<int>(in.Number(4));
  sent.Message.Timer = static_cast<int>(in.Number(4));
  sent.AlwaysOnTop = static_cast<int>(in.Number(4));
  sent.OwnerXid = in.Number(8);
  sent.HasOwnerOrigin = in.Byte() & 1;
  sent.OwnerX = static_cast<int>(in.Number(4));
  sent.OwnerY = static_cast<int>(in.Number(4));
  const std::string encoded = EncodeMessageRequest(sent);
  FUZZ_CHECK(encoded.size() <= kMaxMessageRequestSize);
  MessageRequest received;
  FUZZ_CHECK(DecodeMessageRequest(encoded, received));
  FUZZ_CHECK(received.Message.Title == sent.Message.Title);
  FUZZ_CHECK(received.Message.ErrorURL == sent.Message.ErrorURL);
  FUZZ_CHECK(received.Message.Height == sent.Message.Height);
  FUZZ_CHECK(received.Message.Width == sent.Message.Width);
  FUZZ_CHECK(received.Message.Left == sent.Message.Left);
  FUZZ_CHECK(received.Message.Top == sent.Message.Top);
  FUZZ_CHECK(received.Message.Timer == sent.Message.Timer);
  FUZZ_CHECK(received.AlwaysOnTop == sent.AlwaysOnTop);
  FUZZ_CHECK(received.OwnerXid == sent.OwnerXid);
  FUZZ_CHECK(received.HasOwnerOrigin == sent.HasOwnerOrigin);
  FUZZ_CHECK(received.OwnerX == sent.OwnerX);
  FUZZ_CHECK(received.OwnerY == sent.OwnerY);
  return 0;
}
