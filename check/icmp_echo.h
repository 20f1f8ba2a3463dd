// The ICMP and ICMPv6 echo exchanges as bytes: building our request and deciding what a
// received message means for it. Plain logic; the sockets live in icmp_ping-linux.cc.
#ifndef UPLINKER_CHECK_ICMP_ECHO_H_
#define UPLINKER_CHECK_ICMP_ECHO_H_

#include <cstddef>
#include <cstdint>

// The ICMP types the echo exchange cares about.
enum IcmpType : uint8_t {
  kIcmpEchoReply = 0,
  kIcmpDestUnreachable = 3,
  kIcmpSourceQuench = 4,
  kIcmpRedirect = 5,
  kIcmpEchoRequest = 8,
  kIcmpTimeExceeded = 11,
  kIcmpParameterProblem = 12,
};

// The request we wait on. Addresses are host-order numbers (127.0.0.1 is 0x7f000001).
struct EchoRequest {
  uint32_t destination = 0;
  uint16_t id = 0;
  uint16_t sequence = 0;
  // Ping sockets rewrite the identifier to the socket's own and only deliver replies that
  // carry it, so there the identifier is not compared; raw sockets see everyone's ICMP.
  bool match_id = true;
};

enum class EchoVerdict {
  kUnrelated,  // not about our request, or only advice (redirect, source quench): keep waiting
  kReply,      // our echo reply, from the destination
  kError,      // an ICMP error about our request
};

constexpr size_t kEchoRequestSize = 8;

// The Internet checksum (one's complement of the one's-complement sum of 16-bit words).
uint16_t InternetChecksum(const uint8_t* data, size_t size);

// Writes the 8-byte echo request (no payload) with its checksum into |out|.
void BuildEchoRequest(uint16_t id, uint16_t sequence, uint8_t out[kEchoRequestSize]);

// A packet as a raw IPv4 ICMP socket delivers it: the IPv4 header, then the ICMP message.
// Echo replies must come from the destination with our identifier and sequence; errors
// must quote our request to the destination. Packets with a bad checksum are unrelated.
EchoVerdict ClassifyRawPacket(const uint8_t* packet, size_t size, const EchoRequest& request);

// A message as an IPv4 ping socket delivers it: the ICMP message alone, from |source|.
// The kernel has already checked the checksum and the identifier.
EchoVerdict ClassifyPingSocketMessage(const uint8_t* message, size_t size, uint32_t source,
                                      const EchoRequest& request);

// An entry of the socket's error queue. |from_icmp| tells an error that an ICMP message
// reported (of |type|) from one the local stack raised. |original| is the start of the
// datagram the error is about (our ICMP request when it is ours, possibly cut short) and
// |original_destination| where that datagram was sent.
EchoVerdict ClassifyQueuedError(bool from_icmp, uint8_t type, const uint8_t* original, size_t size,
                                uint32_t original_destination, const EchoRequest& request);

// ICMPv6 (RFC 4443): the same exchange with other type numbers, over IPv6 addresses. The
// kernel fills in the checksum of what an ICMPv6 socket sends (ping or raw: it covers a
// pseudo-header only the kernel knows) and verifies it on what it delivers; both kinds of
// socket deliver the ICMPv6 message alone, the sender in the socket address.
enum Icmp6Type : uint8_t {
  kIcmp6DestUnreachable = 1,
  kIcmp6PacketTooBig = 2,
  kIcmp6TimeExceeded = 3,
  kIcmp6ParameterProblem = 4,
  kIcmp6EchoRequest = 128,
  kIcmp6EchoReply = 129,
  kIcmp6Redirect = 137,
};

struct Echo6Request {
  uint8_t destination[16] = {};
  uint16_t id = 0;
  uint16_t sequence = 0;
  // As for IPv4: a ping socket's identifier is the kernel's, a raw socket's is ours.
  bool match_id = true;
};

// Writes the 8-byte ICMPv6 echo request (no payload), its checksum left 0 for the kernel.
void BuildEcho6Request(uint16_t id, uint16_t sequence, uint8_t out[kEchoRequestSize]);

// An ICMPv6 message from |source| (16 bytes), as a ping or raw socket delivers it. Echo
// replies must come from the destination with our sequence (and identifier, when matched);
// errors (unreachable, packet too big, time exceeded, parameter problem) must quote the
// IPv6 header of our request to the destination and the request itself. A ping socket only
// ever delivers replies; a raw one delivers everyone's ICMPv6.
EchoVerdict ClassifyIcmp6Message(const uint8_t* message, size_t size, const uint8_t* source,
                                 const Echo6Request& request);

// An entry of an IPv6 socket's error queue, as ClassifyQueuedError for IPv4.
// |original_destination| is 16 bytes.
EchoVerdict ClassifyQueuedError6(bool from_icmp, uint8_t type, const uint8_t* original, size_t size,
                                 const uint8_t* original_destination, const Echo6Request& request);

#endif  // UPLINKER_CHECK_ICMP_ECHO_H_
