/*
 * Checks the verdicts that the echo classifiers give on hand-built messages: kReply, kError or
 * kUnrelated. Small builders assemble the input from the inside out: an ICMP message, then an IP
 * header around it, then an error that quotes the whole datagram. The tests take one good message,
 * spoil one aspect of it and compare the verdict with the expected one. IPv4 comes first and
 * ICMPv6 second, each covering messages read from a socket and entries of its error queue. The
 * shared constants tie both sides together, since the builders and the expected request use the
 * same destination, identifier and sequence.
 */
#include "check/icmp_echo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Addresses are plain integers with the first octet in the top byte; Put32() turns them into wire
// order.
constexpr uint32_t kDest = 0xc6120101;   // 198.18.1.1
constexpr uint32_t kLocal = 0xc6120102;  // 198.18.1.2
constexpr uint32_t kRouter = 0xc612fe01;
constexpr uint16_t kId = 0x1234;
constexpr uint16_t kSeq = 0xbeef;

// |match_id| selects the kind of socket being imitated: true for a raw one, where the identifier
// must be ours, false for a ping socket, where it is not compared.
EchoRequest Request(bool match_id = true) {
  EchoRequest r;
  r.destination = kDest;
  r.id = kId;
  r.sequence = kSeq;
  r.match_id = match_id;
  return r;
}

// Writes the top byte first, so kDest lands as c6 12 01 01. It overwrites and never grows |b|,
// which must already hold at + 4 bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An ICMP message with a valid checksum.
Bytes Icmp(uint8_t type, uint16_t id, uint16_t seq, const Bytes& body = {}) {
  // The checksum bytes must be zero while the sum is taken; the result then goes into them, high
  // byte first.
  Bytes m = {type,
             0,
             0,
             0,
             static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(id),
             static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq)};
  m.insert(m.end(), body.begin(), body.end());
  const uint16_t sum = InternetChecksum(m.data(), m.size());
  m[2] = static_cast<uint8_t>(sum >> 8);
  m[3] = static_cast<uint8_t>(sum);
  return m;
}

// An IPv4 datagram from |src| to |dst|; |options| words of IP options.
Bytes Ip(uint32_t src, uint32_t dst, const Bytes& payload, uint8_t protocol = 1, int options = 0) {
  // The header length counts the options: with options = 2 it is 28 bytes, and the first byte
  // becomes 0x40 | 7 = 0x47. The option bytes stay zero, and so does the header's own checksum.
  const size_t header = 20 + 4 * options;
  Bytes p(header, 0);
  p[0] = static_cast<uint8_t>(0x40 | header / 4);
  // The total length covers header and payload: a bare 8-byte ICMP message without options gives
  // 28.
  p[2] = static_cast<uint8_t>((header + payload.size()) >> 8);
  p[3] = static_cast<uint8_t>(header + payload.size());
  p[8] = 64;
  p[9] = protocol;
  Put32(p, 12, src);
  Put32(p, 16, dst);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// An ICMP error of |type| quoting |original| (an IPv4 datagram) as routers do.
Bytes Error(uint8_t type, const Bytes& original) {
  Bytes m = Icmp(type, 0, 0, original);
  m[4] = m[5] = m[6] = m[7] = 0;
  // Icmp() has already filled the checksum in. Summing over a valid one yields 0, so it has to be
  // cleared before the message is summed again.
  m[2] = m[3] = 0;
  const uint16_t sum = InternetChecksum(m.data(), m.size());
  m[2] = static_cast<uint8_t>(sum >> 8);
  m[3] = static_cast<uint8_t>(sum);
  return m;
}

// The datagram an error would quote: 20 bytes of IP header and the 8-byte request. Tests that
// alter it therefore address the ICMP part as 20 + offset.
Bytes OurRequestDatagram() {
  Bytes req(kEchoRequestSize);
  BuildEchoRequest(kId, kSeq, req.data());
  return Ip(kLocal, kDest, req);
}

TEST(IcmpEcho, ChecksumAndRequestLayout) {
  // The worked example of the Internet checksum's definition: sum 0xddf2.
  const Bytes sample = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The words add up to 0x2ddf0; folding the carry back in gives 0xddf0 + 2 = 0xddf2, whose
  // complement is 0x220d.
  EXPECT_EQ(InternetChecksum(sample.data(), sample.size()), 0x220d);
  const Bytes odd = {0x01, 0x02, 0x03};  // the last byte counts as the high half of a word
  // 0x0102 + 0x0300 = 0x0402. The cast is needed because ~ works on an int and would leave the
  // upper bits set, which no 16-bit result can equal.
  EXPECT_EQ(InternetChecksum(odd.data(), odd.size()), static_cast<uint16_t>(~0x0402));

  uint8_t req[kEchoRequestSize];
  BuildEchoRequest(kId, kSeq, req);
  EXPECT_EQ(Bytes(req, req + kEchoRequestSize), Icmp(kIcmpEchoRequest, kId, kSeq));
  // A message that carries its right checksum sums to 0xffff, so the complement is 0. A receiver
  // can check it this way without clearing the field.
  EXPECT_EQ(InternetChecksum(req, sizeof req), 0);
}

// One row of the table below; |packet| starts at the IP header, as a raw IPv4 socket delivers it.
struct RawCase {
  std::string name;
  Bytes packet;
  EchoVerdict expected;
};

TEST(IcmpEcho, RawPackets) {
  const Bytes reply = Ip(kDest, kLocal, Icmp(kIcmpEchoReply, kId, kSeq));
  Bytes bad_sum = reply;
  bad_sum[20 + 7] ^= 1;  // a bit of the sequence flipped in transit
  Bytes padded = reply;
  // The buffer grows to 34 bytes while the header still says 28, so the length in the header has
  // to decide where the message ends.
  padded.insert(padded.end(), 6, 0);  // Ethernet minimum-frame padding past the total length
  // The opposite case: 27 bytes arrive where the header promises 28.
  const Bytes cut(reply.begin(), reply.end() - 1);

  Bytes other_id = OurRequestDatagram();
  // Byte 4 of the ICMP header is the high half of the identifier: 0x1234 becomes 0xed34.
  other_id[20 + 4] ^= 0xff;
  other_id[20 + 2] ^= 0xff;  // checksum of the quoted request does not matter
  Bytes to_other = OurRequestDatagram();
  // Offset 16 is the destination in the quoted IP header. The quoted identifier and sequence
  // remain ours, so only the address tells this request from our own.
  Put32(to_other, 16, kRouter);
  Bytes udp = OurRequestDatagram();
  // Only the protocol number changes; the bytes behind the header still read as our echo request.
  udp[9] = 17;
  const Bytes full = OurRequestDatagram();
  // The 4 bytes kept after the header are type, code and checksum. Identifier and sequence are
  // gone, so nothing shows whose request it was.
  const Bytes short_quote(full.begin(), full.begin() + 24);  // IP header, half the request

  // A reply must come from the destination itself, while an error may come from a router on the
  // way and is judged by the datagram it quotes. That is why the error rows have kRouter as their
  // source and still expect kError.
  const std::vector<RawCase> cases = {
      {"our reply", reply, EchoVerdict::kReply},
      {"reply with IP options", Ip(kDest, kLocal, Icmp(kIcmpEchoReply, kId, kSeq), 1, 2),
       EchoVerdict::kReply},
      {"reply with link padding", padded, EchoVerdict::kReply},
      {"reply from another host", Ip(kRouter, kLocal, Icmp(kIcmpEchoReply, kId, kSeq)),
       EchoVerdict::kUnrelated},
      {"another process's reply", Ip(kDest, kLocal, Icmp(kIcmpEchoReply, kId + 1, kSeq)),
       EchoVerdict::kUnrelated},
      {"reply to an earlier attempt", Ip(kDest, kLocal, Icmp(kIcmpEchoReply, kId, kSeq - 1)),
       EchoVerdict::kUnrelated},
      {"bad checksum", bad_sum, EchoVerdict::kUnrelated},
      {"cut short", cut, EchoVerdict::kUnrelated},
      {"not ICMP", Ip(kDest, kLocal, Icmp(kIcmpEchoReply, kId, kSeq), 17), EchoVerdict::kUnrelated},
      {"our own request seen on loopback", Ip(kDest, kDest, Icmp(kIcmpEchoRequest, kId, kSeq)),
       EchoVerdict::kUnrelated},
      {"unreachable about our request",
       Ip(kRouter, kLocal, Error(kIcmpDestUnreachable, OurRequestDatagram())), EchoVerdict::kError},
      {"time exceeded about our request",
       Ip(kRouter, kLocal, Error(kIcmpTimeExceeded, OurRequestDatagram())), EchoVerdict::kError},
      {"parameter problem about our request",
       Ip(kRouter, kLocal, Error(kIcmpParameterProblem, OurRequestDatagram())),
       EchoVerdict::kError},
      {"unreachable about another process's request",
       Ip(kRouter, kLocal, Error(kIcmpDestUnreachable, other_id)), EchoVerdict::kUnrelated},
      {"unreachable about a request elsewhere",
       Ip(kRouter, kLocal, Error(kIcmpDestUnreachable, to_other)), EchoVerdict::kUnrelated},
      {"unreachable about a UDP datagram", Ip(kRouter, kLocal, Error(kIcmpDestUnreachable, udp)),
       EchoVerdict::kUnrelated},
      {"redirect is only advice", Ip(kRouter, kLocal, Error(kIcmpRedirect, OurRequestDatagram())),
       EchoVerdict::kUnrelated},
      {"source quench is only advice",
       Ip(kRouter, kLocal, Error(kIcmpSourceQuench, OurRequestDatagram())),
       EchoVerdict::kUnrelated},
      {"error quoting too little", Ip(kRouter, kLocal, Error(kIcmpDestUnreachable, short_quote)),
       EchoVerdict::kUnrelated},
      {"runt", Bytes{0x45, 0, 0}, EchoVerdict::kUnrelated},
      {"IPv6 version",
       [&] {
         Bytes p = reply;
         // 0x45 becomes 0x65: the version changes while the header length stays at 5 words, so the
         // rest would still parse as a good reply.
         p[0] = 0x65;
         return p;
       }(),
       EchoVerdict::kUnrelated},
  };
  for (const RawCase& c : cases) {
    EXPECT_EQ(ClassifyRawPacket(c.packet.data(), c.packet.size(), Request()), c.expected) << c.name;
  }
}

TEST(IcmpEcho, PingSocketMessages) {
  // The kernel has rewritten the identifier: ours is never compared here.
  const EchoRequest request = Request(false);
  // A ping socket hands over the message without its IP header, so the source address is passed
  // separately.
  const Bytes reply = Icmp(kIcmpEchoReply, 0x0777, kSeq);
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), reply.size(), kDest, request),
            EchoVerdict::kReply);
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), reply.size(), kRouter, request),
            EchoVerdict::kUnrelated);
  // Icmp() computes a checksum that fits the new sequence, so the sequence is the only thing wrong
  // here.
  const Bytes late = Icmp(kIcmpEchoReply, 0x0777, kSeq + 1);
  EXPECT_EQ(ClassifyPingSocketMessage(late.data(), late.size(), kDest, request),
            EchoVerdict::kUnrelated);
  const Bytes request_msg = Icmp(kIcmpEchoRequest, 0x0777, kSeq);
  EXPECT_EQ(ClassifyPingSocketMessage(request_msg.data(), request_msg.size(), kDest, request),
            EchoVerdict::kUnrelated);
  // One byte less than the ICMP header: the low half of the sequence is missing.
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), 7, kDest, request), EchoVerdict::kUnrelated);
}

// The arguments follow an error queue entry: whether ICMP reported it, the ICMP type, the start of
// the request it concerns (without an IP header), its size, and the address that request was sent
// to.
TEST(IcmpEcho, QueuedErrors) {
  uint8_t ours[kEchoRequestSize];
  BuildEchoRequest(kId, kSeq, ours);
  uint8_t theirs[kEchoRequestSize];
  // Same sequence, identifier 0x1235: only a comparison of identifiers can tell the two requests
  // apart.
  BuildEchoRequest(kId + 1, kSeq, theirs);
  const EchoRequest raw = Request(true), ping = Request(false);

  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 8, kDest, raw),
            EchoVerdict::kError);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpTimeExceeded, ours, 8, kDest, ping),
            EchoVerdict::kError);
  // Type 0 is no ICMP error type, so the verdict has to come from the entry's local origin.
  EXPECT_EQ(ClassifyQueuedError(false, 0, ours, 8, kDest, raw), EchoVerdict::kError)
      << "the local stack refusing our datagram";
  // Redirect and source quench do not mean that the request was lost; a reply may still come, so
  // they must not end the attempt.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpRedirect, ours, 8, kDest, raw), EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpSourceQuench, ours, 8, kDest, ping),
            EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 8, kRouter, raw),
            EchoVerdict::kUnrelated)
      << "about a datagram to somewhere else";
  // A raw socket hears about every process's ICMP; a ping socket only about its own.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, theirs, 8, kDest, raw),
            EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, theirs, 8, kDest, ping),
            EchoVerdict::kError);
  // Four bytes end before the identifier. A raw socket then has no proof that the request is ours,
  // while for a ping socket the same entry counts, as the next check shows.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 4, kDest, raw),
            EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 4, kDest, ping),
            EchoVerdict::kError);
}

// ---------------------------------------------------------------- ICMPv6

using Address6 = std::array<uint8_t, 16>;

// Sets the first and last 16-bit groups and leaves the 12 bytes between them zero: V6(0xfd78, 1)
// is fd78::1.
Address6 V6(uint16_t first, uint16_t last) {
  Address6 a{};
  a[0] = static_cast<uint8_t>(first >> 8);
  a[1] = static_cast<uint8_t>(first);
  a[14] = static_cast<uint8_t>(last >> 8);
  a[15] = static_cast<uint8_t>(last);
  return a;
}

// These live as long as the program, so the tables below can keep bare pointers into them.
const Address6 kDest6 = V6(0xfd78, 1);
const Address6 kLocal6 = V6(0xfd78, 2);
const Address6 kRouter6 = V6(0xfd78, 0xfe);

Echo6Request Request6(bool match_id = true) {
  Echo6Request r;
  // The destination is 16 bytes in wire order, copied as they are; the IPv4 request holds an
  // integer instead.
  std::copy(kDest6.begin(), kDest6.end(), r.destination);
  r.id = kId;
  r.sequence = kSeq;
  r.match_id = match_id;
  return r;
}

// An ICMPv6 message as the socket delivers it; the checksum is the kernel's to check.
Bytes Icmp6(uint8_t type, uint16_t id, uint16_t seq, const Bytes& body = {}) {
  // The checksum bytes are the same filler whatever the message holds, so the rows that expect
  // kReply or kError also show that the classifier does not verify them.
  Bytes m = {type,
             0,
             0x12,
             0x34,
             static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(id),
             static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq)};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

// An IPv6 datagram from |src| to |dst| carrying |payload| as |next_header|.
Bytes Ip6(const Address6& src, const Address6& dst, const Bytes& payload,
          uint8_t next_header = 58) {
  Bytes p(40, 0);
  p[0] = 0x60;
  // Unlike the IPv4 total length, this one leaves out the 40-byte header: an 8-byte request gives
  // 8.
  p[4] = static_cast<uint8_t>(payload.size() >> 8);
  p[5] = static_cast<uint8_t>(payload.size());
  p[6] = next_header;
  p[7] = 255;
  // The source fills bytes 8 to 23 and the destination bytes 24 to 39, right up to the payload.
  std::copy(src.begin(), src.end(), p.begin() + 8);
  std::copy(dst.begin(), dst.end(), p.begin() + 24);
  p.insert(p.end(), payload.begin(), payload.end());
  return p;
}

// Only the ICMPv6 message, without an IP header: the queue test uses it bare, the message test
// wraps it with Ip6().
Bytes OurRequest6() {
  Bytes req(kEchoRequestSize);
  BuildEcho6Request(kId, kSeq, req.data());
  return req;
}

// An ICMPv6 error of |type| quoting |original| (an IPv6 datagram), unused word zero.
Bytes Error6(uint8_t type, const Bytes& original) {
  // The zero identifier and sequence form the unused word, so the quoted datagram starts at byte
  // 8.
  return Icmp6(type, 0, 0, original);
}

TEST(IcmpEcho, Echo6RequestLayout) {
  uint8_t req[kEchoRequestSize];
  // The ICMPv6 checksum also covers the source and destination addresses, which this call is not
  // given.
  BuildEcho6Request(kId, kSeq, req);
  // Type 128, code 0, the checksum left for the kernel, identifier and sequence big-endian.
  EXPECT_EQ(Bytes(req, req + kEchoRequestSize), (Bytes{128, 0, 0, 0, 0x12, 0x34, 0xbe, 0xef}));
}

TEST(IcmpEcho, Icmp6Messages) {
  const Bytes ours = Ip6(kLocal6, kDest6, OurRequest6());
  Bytes other_id = ours;
  // The quoted message starts after the fixed 40-byte header, so this is the high byte of its
  // identifier.
  other_id[40 + 4] ^= 0xff;
  Bytes to_other = ours;
  std::copy(kRouter6.begin(), kRouter6.end(), to_other.begin() + 24);
  const Bytes udp = Ip6(kLocal6, kDest6, OurRequest6(), 17);
  const Bytes v4_quote = OurRequestDatagram();  // an IPv4 header where the IPv6 one belongs
  // Addresses and next header match ours, but nothing of the request itself is left to compare.
  const Bytes header_only(ours.begin(), ours.begin() + 40);

  // One classifier serves both kinds of socket, because neither delivers the IPv6 header; |source|
  // stands in for it and |match_id| is the only difference. Packet too big counts as an error
  // here, while redirect does not.
  const struct {
    std::string name;
    Bytes message;
    Address6 source;
    bool match_id;  // false: as a ping socket
    EchoVerdict expected;
  } cases[] = {
      {"our reply", Icmp6(kIcmp6EchoReply, kId, kSeq), kDest6, true, EchoVerdict::kReply},
      {"ping socket: the kernel's identifier", Icmp6(kIcmp6EchoReply, 0x0777, kSeq), kDest6, false,
       EchoVerdict::kReply},
      {"reply with payload", Icmp6(kIcmp6EchoReply, kId, kSeq, Bytes(56, 0xaa)), kDest6, true,
       EchoVerdict::kReply},
      {"reply from another host", Icmp6(kIcmp6EchoReply, kId, kSeq), kRouter6, true,
       EchoVerdict::kUnrelated},
      {"another process's reply", Icmp6(kIcmp6EchoReply, kId + 1, kSeq), kDest6, true,
       EchoVerdict::kUnrelated},
      {"reply to an earlier attempt", Icmp6(kIcmp6EchoReply, kId, kSeq - 1), kDest6, false,
       EchoVerdict::kUnrelated},
      {"an ICMPv4 reply's type", Icmp6(kIcmpEchoReply, kId, kSeq), kDest6, true,
       EchoVerdict::kUnrelated},
      {"our own request seen on loopback", OurRequest6(), kDest6, true, EchoVerdict::kUnrelated},
      {"cut short", Bytes{kIcmp6EchoReply, 0, 0, 0, 0x12, 0x34, 0xbe}, kDest6, true,
       EchoVerdict::kUnrelated},
      {"unreachable about our request", Error6(kIcmp6DestUnreachable, ours), kRouter6, true,
       EchoVerdict::kError},
      {"packet too big about our request", Error6(kIcmp6PacketTooBig, ours), kRouter6, true,
       EchoVerdict::kError},
      {"time exceeded about our request", Error6(kIcmp6TimeExceeded, ours), kRouter6, true,
       EchoVerdict::kError},
      {"parameter problem about our request", Error6(kIcmp6ParameterProblem, ours), kRouter6, true,
       EchoVerdict::kError},
      {"unreachable about another process's request", Error6(kIcmp6DestUnreachable, other_id),
       kRouter6, true, EchoVerdict::kUnrelated},
      {"ping socket: any identifier is ours", Error6(kIcmp6DestUnreachable, other_id), kRouter6,
       false, EchoVerdict::kError},
      {"unreachable about a request elsewhere", Error6(kIcmp6DestUnreachable, to_other), kRouter6,
       true, EchoVerdict::kUnrelated},
      {"unreachable about a UDP datagram", Error6(kIcmp6DestUnreachable, udp), kRouter6, true,
       EchoVerdict::kUnrelated},
      {"unreachable quoting an IPv4 header", Error6(kIcmp6DestUnreachable, v4_quote), kRouter6,
       true, EchoVerdict::kUnrelated},
      {"error quoting only the header", Error6(kIcmp6DestUnreachable, header_only), kRouter6, true,
       EchoVerdict::kUnrelated},
      {"redirect is only advice", Error6(kIcmp6Redirect, ours), kRouter6, true,
       EchoVerdict::kUnrelated},
      {"neighbour solicitation", Icmp6(135, 0, 0, Bytes(16, 0)), kRouter6, true,
       EchoVerdict::kUnrelated},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyIcmp6Message(c.message.data(), c.message.size(), c.source.data(),
                                   Request6(c.match_id)),
              c.expected)
        << c.name;
  }
}

TEST(IcmpEcho, QueuedErrors6) {
  const Bytes ours = OurRequest6();
  Bytes theirs = ours;
  // Offset 4 without the 40 used above, since no IP header precedes the message.
  theirs[4] ^= 0xff;
  // Named variables because the rows hold references to them; they must outlive the loop at the
  // end.
  const Echo6Request raw = Request6(true), ping = Request6(false);
  const uint8_t* dest = kDest6.data();
  const struct {
    std::string name;
    bool from_icmp;
    uint8_t type;
    Bytes original;
    // A pointer to 16 bytes that the row does not own.
    const uint8_t* destination;
    const Echo6Request& request;
    EchoVerdict expected;
  } cases[] = {
      {"unreachable", true, kIcmp6DestUnreachable, ours, dest, raw, EchoVerdict::kError},
      {"time exceeded", true, kIcmp6TimeExceeded, ours, dest, ping, EchoVerdict::kError},
      {"packet too big", true, kIcmp6PacketTooBig, ours, dest, raw, EchoVerdict::kError},
      {"the local stack refusing our datagram", false, 0, ours, dest, raw, EchoVerdict::kError},
      {"an IPv4 error's type", true, kIcmpRedirect, ours, dest, raw, EchoVerdict::kUnrelated},
      {"about a datagram to somewhere else", true, kIcmp6DestUnreachable, ours, kRouter6.data(),
       raw, EchoVerdict::kUnrelated},
      {"raw socket: another process's request", true, kIcmp6DestUnreachable, theirs, dest, raw,
       EchoVerdict::kUnrelated},
      {"ping socket: only ever its own", true, kIcmp6DestUnreachable, theirs, dest, ping,
       EchoVerdict::kError},
      {"raw socket: too little quoted", true, kIcmp6DestUnreachable,
       Bytes(ours.begin(), ours.begin() + 4), dest, raw, EchoVerdict::kUnrelated},
      {"ping socket: too little quoted", true, kIcmp6DestUnreachable,
       Bytes(ours.begin(), ours.begin() + 4), dest, ping, EchoVerdict::kError},
  };
  for (const auto& c : cases) {
    // The quoted size comes from each row's own bytes, so the 4-byte rows really pass a cut
    // request.
    EXPECT_EQ(ClassifyQueuedError6(c.from_icmp, c.type, c.original.data(), c.original.size(),
                                   c.destination, c.request),
              c.expected)
        << c.name;
  }
}

}  // namespace
