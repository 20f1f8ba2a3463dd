// What the echo probe makes of the packets it receives: raw-socket packets, ping-socket
// messages and error-queue entries, all of them from the network. Input: the request
// (destination 4 bytes, id 2, sequence 2, flags 1), the error entry's type, its original
// destination (4 bytes), then the packet.
#include <cstdint>
#include <string>
#include <vector>

#include "check/icmp_echo.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  EchoRequest request;
  request.destination = static_cast<uint32_t>(input.Number(4));
  request.id = static_cast<uint16_t>(input.Number(2));
  request.sequence = static_cast<uint16_t>(input.Number(2));
  const uint8_t flags = input.Byte();
  request.match_id = flags & 1;
  const uint8_t error_type = input.Byte();
  const uint32_t original_destination = static_cast<uint32_t>(input.Number(4));
  const std::string packet = input.Rest();
  // Exactly as long as the packet, so that any read past it is caught.
  const std::vector<uint8_t> bytes(packet.begin(), packet.end());
  const uint8_t* p = bytes.data();

  ClassifyRawPacket(p, bytes.size(), request);
  const EchoVerdict message =
      ClassifyPingSocketMessage(p, bytes.size(), original_destination, request);
  ClassifyQueuedError(flags & 2, error_type, p, bytes.size(), original_destination, request);
  // Only an echo reply can be the reply, and only from the destination.
  if (message == EchoVerdict::kReply) {
    FUZZ_CHECK(!bytes.empty() && bytes[0] == kIcmpEchoReply);
    FUZZ_CHECK(original_destination == request.destination);
  }

  // The same bytes as ICMPv6, with the IPv4 fields' bytes spread over the 16-byte addresses.
  Echo6Request request6;
  for (int i = 0; i < 16; ++i)
    request6.destination[i] = static_cast<uint8_t>(request.destination >> (i % 4 * 8));
  request6.id = request.id;
  request6.sequence = request.sequence;
  request6.match_id = request.match_id;
  uint8_t other6[16];
  for (int i = 0; i < 16; ++i)
    other6[i] = static_cast<uint8_t>(original_destination >> (i % 4 * 8));
  const EchoVerdict message6 = ClassifyIcmp6Message(p, bytes.size(), other6, request6);
  ClassifyQueuedError6(flags & 2, error_type, p, bytes.size(), other6, request6);
  if (message6 == EchoVerdict::kReply) {
    FUZZ_CHECK(!bytes.empty() && bytes[0] == kIcmp6EchoReply);
    FUZZ_CHECK(original_destination == request.destination);
  }

  // Our own request always carries a valid checksum.
  uint8_t built[kEchoRequestSize];
  BuildEchoRequest(request.id, request.sequence, built);
  FUZZ_CHECK(InternetChecksum(built, sizeof(built)) == 0);
  FUZZ_CHECK(built[0] == kIcmpEchoRequest);
  InternetChecksum(p, bytes.size());
  return 0;
}
