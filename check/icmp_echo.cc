#include "check/icmp_echo.h"

#include <cstring>

namespace {

constexpr size_t kIpv4MinHeader = 20;
constexpr uint8_t kProtocolIcmp = 1;

uint16_t Read16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

bool IsError(uint8_t type) {
  return type == kIcmpDestUnreachable || type == kIcmpTimeExceeded || type == kIcmpParameterProblem;
}

// True when the 8 bytes at |icmp| are our echo request (|type|, identifier, sequence).
template <typename Request>
bool QuotesOurRequest(const uint8_t* icmp, size_t size, const Request& request,
                      uint8_t type = kIcmpEchoRequest) {
  if (size < kEchoRequestSize || icmp[0] != type) return false;
  if (request.match_id && Read16(icmp + 4) != request.id) return false;
  return Read16(icmp + 6) == request.sequence;
}

constexpr size_t kIpv6Header = 40;
constexpr uint8_t kNextHeaderIcmp6 = 58;

bool IsIcmp6Error(uint8_t type) {
  return type == kIcmp6DestUnreachable || type == kIcmp6PacketTooBig ||
         type == kIcmp6TimeExceeded || type == kIcmp6ParameterProblem;
}

bool SameAddress6(const uint8_t* a, const uint8_t* b) {
  return std::memcmp(a, b, 16) == 0;
}

// The IPv4 header length at |ip| when it is a plausible IPv4 header that fits in |size|.
size_t Ipv4HeaderLength(const uint8_t* ip, size_t size) {
  if (size < kIpv4MinHeader || ip[0] >> 4 != 4) return 0;
  const size_t length = static_cast<size_t>(ip[0] & 0x0f) * 4;
  if (length < kIpv4MinHeader || length > size) return 0;
  return length;
}

}  // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (; size > 1; data += 2, size -= 2) sum += Read16(data);
  if (size == 1) sum += static_cast<uint32_t>(data[0]) << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

void BuildEchoRequest(uint16_t id, uint16_t sequence, uint8_t out[kEchoRequestSize]) {
  out[0] = kIcmpEchoRequest;
  out[1] = 0;
  out[2] = out[3] = 0;
  out[4] = static_cast<uint8_t>(id >> 8);
  out[5] = static_cast<uint8_t>(id);
  out[6] = static_cast<uint8_t>(sequence >> 8);
  out[7] = static_cast<uint8_t>(sequence);
  const uint16_t sum = InternetChecksum(out, kEchoRequestSize);
  out[2] = static_cast<uint8_t>(sum >> 8);
  out[3] = static_cast<uint8_t>(sum);
}

EchoVerdict ClassifyRawPacket(const uint8_t* packet, size_t size, const EchoRequest& request) {
  const size_t header = Ipv4HeaderLength(packet, size);
  if (header == 0 || packet[9] != kProtocolIcmp) return EchoVerdict::kUnrelated;
  // The total length field bounds the message; anything past it is link padding, and a
  // message cut short by our buffer cannot pass its checksum.
  const size_t total = Read16(packet + 2);
  if (total < header + kEchoRequestSize || total > size) return EchoVerdict::kUnrelated;
  const uint8_t* icmp = packet + header;
  const size_t icmp_size = total - header;
  if (InternetChecksum(icmp, icmp_size) != 0) return EchoVerdict::kUnrelated;

  const uint8_t type = icmp[0];
  if (type == kIcmpEchoReply) {
    const bool ours = Read32(packet + 12) == request.destination &&
                      (!request.match_id || Read16(icmp + 4) == request.id) &&
                      Read16(icmp + 6) == request.sequence;
    return ours ? EchoVerdict::kReply : EchoVerdict::kUnrelated;
  }
  if (!IsError(type)) return EchoVerdict::kUnrelated;

  // An error quotes the IPv4 header of the datagram it is about and at least its first
  // 8 bytes: ours is an ICMP echo request to the destination.
  const uint8_t* quoted = icmp + kEchoRequestSize;
  const size_t quoted_size = icmp_size - kEchoRequestSize;
  const size_t quoted_header = Ipv4HeaderLength(quoted, quoted_size);
  if (quoted_header == 0 || quoted[9] != kProtocolIcmp ||
      Read32(quoted + 16) != request.destination) {
    return EchoVerdict::kUnrelated;
  }
  return QuotesOurRequest(quoted + quoted_header, quoted_size - quoted_header, request)
             ? EchoVerdict::kError
             : EchoVerdict::kUnrelated;
}

EchoVerdict ClassifyPingSocketMessage(const uint8_t* message, size_t size, uint32_t source,
                                      const EchoRequest& request) {
  if (size < kEchoRequestSize || message[0] != kIcmpEchoReply) return EchoVerdict::kUnrelated;
  if (source != request.destination || Read16(message + 6) != request.sequence) {
    return EchoVerdict::kUnrelated;
  }
  return EchoVerdict::kReply;
}

EchoVerdict ClassifyQueuedError(bool from_icmp, uint8_t type, const uint8_t* original, size_t size,
                                uint32_t original_destination, const EchoRequest& request) {
  // The local stack only queues errors about what this socket sent, and it sent one request.
  if (!from_icmp) return EchoVerdict::kError;
  // Redirects and source quench are advice, not an answer; the reply may still come.
  if (type == kIcmpRedirect || type == kIcmpSourceQuench) return EchoVerdict::kUnrelated;
  if (original_destination != request.destination) return EchoVerdict::kUnrelated;
  if (size < kEchoRequestSize) {
    // Nothing to compare. A ping socket's errors were matched to it by identifier already;
    // a raw socket's may be about anyone's ICMP.
    return request.match_id ? EchoVerdict::kUnrelated : EchoVerdict::kError;
  }
  return QuotesOurRequest(original, size, request) ? EchoVerdict::kError : EchoVerdict::kUnrelated;
}

void BuildEcho6Request(uint16_t id, uint16_t sequence, uint8_t out[kEchoRequestSize]) {
  out[0] = kIcmp6EchoRequest;
  out[1] = 0;
  out[2] = out[3] = 0;
  out[4] = static_cast<uint8_t>(id >> 8);
  out[5] = static_cast<uint8_t>(id);
  out[6] = static_cast<uint8_t>(sequence >> 8);
  out[7] = static_cast<uint8_t>(sequence);
}

EchoVerdict ClassifyIcmp6Message(const uint8_t* message, size_t size, const uint8_t* source,
                                 const Echo6Request& request) {
  if (size < kEchoRequestSize) return EchoVerdict::kUnrelated;
  const uint8_t type = message[0];
  if (type == kIcmp6EchoReply) {
    const bool ours = SameAddress6(source, request.destination) &&
                      (!request.match_id || Read16(message + 4) == request.id) &&
                      Read16(message + 6) == request.sequence;
    return ours ? EchoVerdict::kReply : EchoVerdict::kUnrelated;
  }
  if (!IsIcmp6Error(type)) return EchoVerdict::kUnrelated;  // redirects, neighbour discovery

  // The error quotes as much of the datagram as fits: the IPv6 header of ours, which has no
  // extension headers, and then our request.
  const uint8_t* quoted = message + kEchoRequestSize;
  const size_t quoted_size = size - kEchoRequestSize;
  if (quoted_size < kIpv6Header || quoted[0] >> 4 != 6 || quoted[6] != kNextHeaderIcmp6 ||
      !SameAddress6(quoted + 24, request.destination)) {
    return EchoVerdict::kUnrelated;
  }
  return QuotesOurRequest(quoted + kIpv6Header, quoted_size - kIpv6Header, request,
                          kIcmp6EchoRequest)
             ? EchoVerdict::kError
             : EchoVerdict::kUnrelated;
}

EchoVerdict ClassifyQueuedError6(bool from_icmp, uint8_t type, const uint8_t* original, size_t size,
                                 const uint8_t* original_destination, const Echo6Request& request) {
  if (!from_icmp) return EchoVerdict::kError;
  if (!IsIcmp6Error(type)) return EchoVerdict::kUnrelated;
  if (!SameAddress6(original_destination, request.destination)) return EchoVerdict::kUnrelated;
  if (size < kEchoRequestSize)
    return request.match_id ? EchoVerdict::kUnrelated : EchoVerdict::kError;
  return QuotesOurRequest(original, size, request, kIcmp6EchoRequest) ? EchoVerdict::kError
                                                                      : EchoVerdict::kUnrelated;
}
