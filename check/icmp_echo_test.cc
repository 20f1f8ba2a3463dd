/*
 * Runs the checksum, the request builder and the three classifiers on byte arrays built in memory,
 * with no socket involved. The helpers nest: one makes an ICMP message, another puts it in an IPv4
 * datagram, and an ICMP error can carry such a datagram as its quote before being wrapped itself.
 * They fill in checksums with InternetChecksum, the function under test, so the first test checks
 * it against fixed numbers and the packet tests rest on that result. Each classifier then has a
 * test that varies one property of an accepted input at a time, or nearly so.
 */
#include "check/icmp_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDest = 0xc6120101;   // 198.18.1.1
constexpr uint32_t kLocal = 0xc6120102;  // 198.18.1.2
constexpr uint32_t kRouter = 0xc612fe01;
constexpr uint16_t kId = 0x1234;
// The two bytes differ, as they do in kId, so a swapped byte order would show. The neighbours used
// below, 0xbeee and 0xbef0, do not wrap.
constexpr uint16_t kSeq = 0xbeef;

// The default stands for a raw socket, where the identifier is compared; false stands for a ping
// socket.
EchoRequest Request(bool match_id = true) {
  EchoRequest r;
  r.destination = kDest;
  r.id = kId;
  r.sequence = kSeq;
  r.match_id = match_id;
  return r;
}

// Overwrites four bytes in network order, so kDest becomes c6 12 01 01. The vector must already
// reach at + 4, since nothing here grows it.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// An ICMP message with a valid checksum.
Bytes Icmp(uint8_t type, uint16_t id, uint16_t seq, const Bytes& body = {}) {
  Bytes m = {type,
             0,
             0,
             0,
             static_cast<uint8_t>(id >> 8),
             static_cast<uint8_t>(id),
             static_cast<uint8_t>(seq >> 8),
             static_cast<uint8_t>(seq)};
  m.insert(m.end(), body.begin(), body.end());
  // Summed while bytes 2 and 3 are still zero. With the result stored there the whole message
  // checksums to 0, which ClassifyRawPacket requires.
  const uint16_t sum = InternetChecksum(m.data(), m.size());
  m[2] = static_cast<uint8_t>(sum >> 8);
  m[3] = static_cast<uint8_t>(sum);
  return m;
}

// An IPv4 datagram from |src| to |dst|; |options| words of IP options.
Bytes Ip(uint32_t src, uint32_t dst, const Bytes& payload, uint8_t protocol = 1, int options = 0) {
  // The length in 32-bit words goes in the low half of byte 0: no options gives 20 bytes and 0x45,
  // two words give 28 and 0x47. Four bits hold at most 15, so |options| must not exceed 10.
  const size_t header = 20 + 4 * options;
  Bytes p(header, 0);
  p[0] = static_cast<uint8_t>(0x40 | header / 4);
  // The total length counts header and payload, 28 for a bare echo message. The header checksum
  // stays zero because the classifier does not read it.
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
  // Cleared before summing again: with the checksum from Icmp() still in place the sum would come
  // out as 0, and storing that would spoil the message.
  m[2] = m[3] = 0;
  const uint16_t sum = InternetChecksum(m.data(), m.size());
  m[2] = static_cast<uint8_t>(sum >> 8);
  m[3] = static_cast<uint8_t>(sum);
  return m;
}

// 28 bytes with no IP options, so the ICMP message starts at offset 20. The edits in RawPackets
// rely on that.
Bytes OurRequestDatagram() {
  Bytes req(kEchoRequestSize);
  BuildEchoRequest(kId, kSeq, req.data());
  return Ip(kLocal, kDest, req);
}

TEST(IcmpEcho, ChecksumAndRequestLayout) {
  // The worked example of the Internet checksum's definition: sum 0xddf2.
  const Bytes sample = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  // The words add up to 0x2ddf0; folding the carry gives 0xddf2, whose complement is 0x220d.
  EXPECT_EQ(InternetChecksum(sample.data(), sample.size()), 0x220d);
  const Bytes odd = {0x01, 0x02, 0x03};  // the last byte counts as the high half of a word
  // 0x0102 + 0x0300 = 0x0402. The cast is needed because ~ works on int and would give a negative
  // number.
  EXPECT_EQ(InternetChecksum(odd.data(), odd.size()), static_cast<uint16_t>(~0x0402));

  uint8_t req[kEchoRequestSize];
  BuildEchoRequest(kId, kSeq, req);
  // 0x0800 + 0x1234 + 0xbeef = 0xd923, so both sides carry the checksum 0x26dc.
  EXPECT_EQ(Bytes(req, req + kEchoRequestSize), Icmp(kIcmpEchoRequest, kId, kSeq));
  EXPECT_EQ(InternetChecksum(req, sizeof req), 0);
}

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
  // The header still says 28 while the buffer holds 34, so the classifier must stop at the total
  // length.
  padded.insert(padded.end(), 6, 0);  // Ethernet minimum-frame padding past the total length
  // 27 bytes under a header that says 28: rejected on length, before the checksum is computed.
  const Bytes cut(reply.begin(), reply.end() - 1);

  Bytes other_id = OurRequestDatagram();
  // The identifier becomes 0xed34. Error() wraps the datagram after these edits, so the outer
  // checksum is valid and the quoted bytes alone decide.
  other_id[20 + 4] ^= 0xff;
  other_id[20 + 2] ^= 0xff;  // checksum of the quoted request does not matter
  Bytes to_other = OurRequestDatagram();
  Put32(to_other, 16, kRouter);
  Bytes udp = OurRequestDatagram();
  udp[9] = 17;
  const Bytes full = OurRequestDatagram();
  // The quoted IP header is whole and accepted, but only 4 of the 8 request bytes follow, too few
  // to compare.
  const Bytes short_quote(full.begin(), full.begin() + 24);  // IP header, half the request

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
         // The low half still gives a 20-byte header, so only the version check can reject this
         // packet.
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
  // The identifier differs from kId on purpose: a comparison would turn this reply away.
  const Bytes reply = Icmp(kIcmpEchoReply, 0x0777, kSeq);
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), reply.size(), kDest, request),
            EchoVerdict::kReply);
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), reply.size(), kRouter, request),
            EchoVerdict::kUnrelated);
  const Bytes late = Icmp(kIcmpEchoReply, 0x0777, kSeq + 1);
  EXPECT_EQ(ClassifyPingSocketMessage(late.data(), late.size(), kDest, request),
            EchoVerdict::kUnrelated);
  const Bytes request_msg = Icmp(kIcmpEchoRequest, 0x0777, kSeq);
  EXPECT_EQ(ClassifyPingSocketMessage(request_msg.data(), request_msg.size(), kDest, request),
            EchoVerdict::kUnrelated);
  // The buffer holds 8 bytes; only the size passed in is one short of the minimum.
  EXPECT_EQ(ClassifyPingSocketMessage(reply.data(), 7, kDest, request), EchoVerdict::kUnrelated);
}

TEST(IcmpEcho, QueuedErrors) {
  // Bare ICMP bytes with no IP header in front, since ClassifyQueuedError reads the type from the
  // first byte of |original|.
  uint8_t ours[kEchoRequestSize];
  BuildEchoRequest(kId, kSeq, ours);
  uint8_t theirs[kEchoRequestSize];
  BuildEchoRequest(kId + 1, kSeq, theirs);
  const EchoRequest raw = Request(true), ping = Request(false);

  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 8, kDest, raw),
            EchoVerdict::kError);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpTimeExceeded, ours, 8, kDest, ping),
            EchoVerdict::kError);
  // With |from_icmp| false the verdict comes before the type is looked at, so the 0 has no
  // meaning.
  EXPECT_EQ(ClassifyQueuedError(false, 0, ours, 8, kDest, raw), EchoVerdict::kError)
      << "the local stack refusing our datagram";
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpRedirect, ours, 8, kDest, raw), EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpSourceQuench, ours, 8, kDest, ping),
            EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 8, kRouter, raw),
            EchoVerdict::kUnrelated)
      << "about a datagram to somewhere else";
  // A raw socket hears about every process's ICMP; a ping socket only about its own.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, theirs, 8, kDest, raw),
            EchoVerdict::kUnrelated);
  // Type and sequence match and the identifier is skipped, so the bytes rejected for the raw
  // socket count here.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, theirs, 8, kDest, ping),
            EchoVerdict::kError);
  // Four bytes cannot be compared, so |match_id| alone decides: the raw socket keeps waiting, the
  // ping socket takes the error as its own.
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 4, kDest, raw),
            EchoVerdict::kUnrelated);
  EXPECT_EQ(ClassifyQueuedError(true, kIcmpDestUnreachable, ours, 4, kDest, ping),
            EchoVerdict::kError);
}

}  // namespace
