// One echo attempt over an ICMP socket: the unprivileged ping socket where the system
// allows it (net.ipv4.ping_group_range, which admits to ICMPv6 ping sockets too), a raw
// socket otherwise (needs CAP_NET_RAW). IPv4 and ICMPv6 each have their own pair.
#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "check/icmp_echo.h"
#include "check/icmp_ping.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kReplyTimeout(1000);
constexpr int kTimeToLive = 255;
// Enough for any ICMP error (they quote at most 576 bytes) and any reply to our 8 bytes;
// larger datagrams are someone else's and are cut short, which makes them unrelated.
constexpr size_t kReceiveBuffer = 4096;

// Raw-socket receive filter (SOL_RAW, ICMP_FILTER from linux/icmp.h, whose definitions clash
// with the libc headers): a set bit drops that ICMP type before it reaches us.
constexpr int kIcmpFilterOption = 1;

// Configures a fresh ICMP socket; false when it cannot be used as we need it.
bool Configure(int fd, bool raw) {
  const int ttl = kTimeToLive;
  if (setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) < 0) return false;
  // Errors that ICMP reports about our request arrive as entries of the error queue, with
  // their type and the request they quote, instead of as a bare errno.
  const int on = 1;
  if (setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) < 0) return false;
  if (raw) {
    // A raw socket gets a copy of every ICMP message the host receives; keep only the ones
    // that can answer an echo request. Only saves wake-ups, so a refusal is harmless.
    const uint32_t wanted = 1u << kIcmpEchoReply | 1u << kIcmpDestUnreachable |
                            1u << kIcmpTimeExceeded | 1u << kIcmpParameterProblem;
    const uint32_t filter = ~wanted;
    setsockopt(fd, SOL_RAW, kIcmpFilterOption, &filter, sizeof filter);
  }
  return true;
}

Fd OpenSocket(int type) {
  Fd fd(socket(AF_INET, type | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (fd.valid() && !Configure(fd.get(), type == SOCK_RAW)) return Fd();
  return fd;
}

// The IPv6 counterparts: the hop limit for the TTL, IPV6_RECVERR for IP_RECVERR.
bool Configure6(int fd, bool raw) {
  const int hops = kTimeToLive;
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) < 0) return false;
  const int on = 1;
  if (setsockopt(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) < 0) return false;
  if (raw) {
    // Without it a raw ICMPv6 socket also hears all neighbour discovery. Only saves wake-ups.
    icmp6_filter filter;
    ICMP6_FILTER_SETBLOCKALL(&filter);
    for (const uint8_t type : {kIcmp6EchoReply, kIcmp6DestUnreachable, kIcmp6PacketTooBig,
                               kIcmp6TimeExceeded, kIcmp6ParameterProblem}) {
      ICMP6_FILTER_SETPASS(type, &filter);
    }
    setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
  }
  return true;
}

Fd OpenSocket6(int type) {
  Fd fd(socket(AF_INET6, type | SOCK_CLOEXEC, IPPROTO_ICMPV6));
  if (fd.valid() && !Configure6(fd.get(), type == SOCK_RAW)) return Fd();
  return fd;
}

// What the attempt waits for, on either family: decides what each datagram and each error
// queue entry means for it.
struct Expected {
  bool v6 = false;
  bool raw = false;
  EchoRequest request;    // IPv4
  Echo6Request request6;  // IPv6

  EchoVerdict Packet(const uint8_t* data, size_t size, const sockaddr_storage& from) const {
    if (v6) {
      if (from.ss_family != AF_INET6) return EchoVerdict::kUnrelated;
      const auto& source = reinterpret_cast<const sockaddr_in6&>(from);
      return ClassifyIcmp6Message(data, size, source.sin6_addr.s6_addr, request6);
    }
    if (raw) return ClassifyRawPacket(data, size, request);
    const auto& source = reinterpret_cast<const sockaddr_in&>(from);
    return ClassifyPingSocketMessage(data, size, ntohl(source.sin_addr.s_addr), request);
  }

  // Null when |c| is no error entry of this family.
  const sock_extended_err* ErrorOf(cmsghdr* c) const {
    const bool ours = v6 ? c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_RECVERR
                         : c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR;
    return ours ? reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c)) : nullptr;
  }

  EchoVerdict Error(const sock_extended_err& error, const uint8_t* original, size_t size,
                    const sockaddr_storage& destination) const {
    if (v6) {
      const auto& to = reinterpret_cast<const sockaddr_in6&>(destination);
      return ClassifyQueuedError6(error.ee_origin == SO_EE_ORIGIN_ICMP6, error.ee_type, original,
                                  size, to.sin6_addr.s6_addr, request6);
    }
    const auto& to = reinterpret_cast<const sockaddr_in&>(destination);
    return ClassifyQueuedError(error.ee_origin == SO_EE_ORIGIN_ICMP, error.ee_type, original, size,
                               ntohl(to.sin_addr.s_addr), request);
  }
};

// Reads every pending datagram; stops at the first that decides the attempt.
EchoVerdict ReadPackets(int fd, const Expected& expected) {
  uint8_t buffer[kReceiveBuffer];
  for (;;) {
    sockaddr_storage from{};
    socklen_t from_size = sizeof from;
    const ssize_t size = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                  reinterpret_cast<sockaddr*>(&from), &from_size);
    if (size < 0) {
      if (errno == EINTR) continue;
      // EAGAIN: nothing more for now. Any other errno is a pending socket error, which the
      // error queue describes (and tells whether it is about our request at all): leave the
      // verdict to it.
      return EchoVerdict::kUnrelated;
    }
    const EchoVerdict verdict = expected.Packet(buffer, static_cast<size_t>(size), from);
    if (verdict != EchoVerdict::kUnrelated) return verdict;
  }
}

// Reads every entry of the error queue; stops at the first about our request.
EchoVerdict ReadErrors(int fd, const Expected& expected) {
  for (;;) {
    uint8_t original[kReceiveBuffer];
    alignas(cmsghdr) char control[512];
    sockaddr_storage destination{};
    iovec iov{original, sizeof original};
    msghdr msg{};
    msg.msg_name = &destination;
    msg.msg_namelen = sizeof destination;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t size = recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (size < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: the queue is empty (nothing else can fail on a queue read)
    }
    const sock_extended_err* error = nullptr;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (const sock_extended_err* found = expected.ErrorOf(c)) error = found;
    }
    if (!error) continue;
    const EchoVerdict verdict =
        expected.Error(*error, original, static_cast<size_t>(size), destination);
    if (verdict == EchoVerdict::kError) return verdict;
  }
  // An error the kernel could not queue (queue full) stays pending and keeps poll()
  // reporting POLLERR; clear it so the wait does not spin. Without its queue entry it cannot
  // be told apart from one about someone else's packet.
  int pending = 0;
  socklen_t pending_size = sizeof pending;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_size);
  return EchoVerdict::kUnrelated;
}

// Waits for the answer to |expected| until |deadline|; on a failure, |why| and |reason| say
// what ended the wait.
bool AwaitReply(int fd, const Expected& expected, Clock::time_point deadline, const char*& why,
                Reason& reason) {
  why = "no echo reply within 1000 ms";
  reason = Reason::kPingTimeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;  // no answer in time
    pollfd pfd{fd, POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal; the deadline still holds
      return false;                  // ENOMEM: cannot wait at all
    }
    if (ready == 0) return false;
    if (pfd.revents & POLLNVAL) return false;
    // Errors first: if both are pending, a queued error must not be lost behind a reply
    // from someone else.
    EchoVerdict verdict = EchoVerdict::kUnrelated;
    if (pfd.revents & POLLERR) verdict = ReadErrors(fd, expected);
    if (verdict == EchoVerdict::kUnrelated && (pfd.revents & POLLIN)) {
      verdict = ReadPackets(fd, expected);
    }
    if (verdict == EchoVerdict::kReply) return true;
    if (verdict == EchoVerdict::kError) {
      why = "an ICMP error came back";
      reason = Reason::kPingUnreachable;
      return false;
    }
  }
}

// The request's sequence, new for each attempt, keeps a late reply to an earlier attempt
// from counting. On a raw socket our identifier tells our replies from those of other
// processes; a ping socket puts its own in.
uint16_t NewSequence() {
  const auto now = Clock::now().time_since_epoch();
  return static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

// Why a send was refused, as a reason: nothing went out, so nothing can answer.
Reason NotSentReason(int error) {
  return error == EPERM || error == EACCES ? Reason::kPingNotPermitted : Reason::kPingUnreachable;
}

// Sends |packet| to |target| and waits for what |expected| takes as the answer.
bool Exchange(int fd, const uint8_t* packet, const sockaddr* target, socklen_t target_size,
              const Expected& expected, Clock::time_point deadline, std::string& failure,
              Reason& failure_reason) {
  ssize_t sent;
  do {
    sent = sendto(fd, packet, kEchoRequestSize, MSG_DONTWAIT, target, target_size);
  } while (sent < 0 && errno == EINTR);
  // Refused by the system (ENETUNREACH / EHOSTUNREACH: no route; EACCES: a broadcast
  // address; EPERM: a firewall; EAGAIN / ENOBUFS: no room): nothing went out, so nothing
  // can answer. A failure, not a pass.
  if (sent != static_cast<ssize_t>(kEchoRequestSize)) {
    const int error = errno;
    failure = std::string("not sent: ") + strerror(error);
    failure_reason = NotSentReason(error);
    return false;
  }

  const char* why = "";
  Reason reason = Reason::kNone;
  const bool answered =
      AwaitReply(fd, expected, std::min(deadline, Clock::now() + kReplyTimeout), why, reason);
  failure = answered ? "" : why;
  failure_reason = answered ? Reason::kNone : reason;
  return answered;
}

}  // namespace

CIcmpPing::CIcmpPing() {
  m_bReady = false;
  // The ping socket needs no privilege where the system admits our group to it; it is
  // refused (EACCES) otherwise, or missing (EPROTONOSUPPORT) on old kernels. Any failure
  // falls back to the raw socket, which needs CAP_NET_RAW.
  fd_ = OpenSocket(SOCK_DGRAM);
  if (!fd_.valid()) {
    fd_ = OpenSocket(SOCK_RAW);
    raw_ = fd_.valid();
  }
  if (!fd_.valid()) {
    failure_ = "Could not load ICMP.DLL";
    return;
  }
  m_bReady = true;
}

CIcmpPing::~CIcmpPing() = default;

namespace {

// An IPv6 literal (with its zone, "fe80::1%eth0", when it has one), no look-up.
bool Ipv6Literal(const std::string& text, sockaddr_in6& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_RAW;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* result = nullptr;
  if (getaddrinfo(text.c_str(), nullptr, &hints, &result) != 0) return false;
  const bool found = result && result->ai_addrlen >= sizeof(sockaddr_in6);
  if (found) std::memcpy(&address, result->ai_addr, sizeof address);
  freeaddrinfo(result);
  return found;
}

}  // namespace

// A dotted address (anything inet_addr takes) is used as it is: a literal needs no name
// service. "255.255.255.255" reads as INADDR_NONE and goes to the resolver like a name. An
// IPv6 literal, bare or in brackets, is used as it is too.
bool CIcmpPing::ResolveDestination(const char* host, Destinations& destinations, std::string& why) {
  why = "the host does not resolve";
  destinations = Destinations();
  if (!host) return false;
  const in_addr_t literal = inet_addr(host);
  if (literal != INADDR_NONE) {
    destinations.has_v4 = true;
    destinations.v4.s_addr = literal;
    return true;
  }
  const std::string text = host;
  const bool bracketed = text.size() >= 2 && text.front() == '[' && text.back() == ']';
  if (Ipv6Literal(bracketed ? text.substr(1, text.size() - 2) : text, destinations.v6)) {
    destinations.has_v6 = true;
    return true;
  }
  if (bracketed) {
    why = "not an IPv6 address in brackets";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // No AI_ADDRCONFIG: which family can be used is the echo's to find out.
  hints.ai_socktype = SOCK_RAW;
  addrinfo* result = nullptr;
  // EAI_NONAME, and EAI_AGAIN when no name server answers: this attempt fails and the next
  // tick asks again.
  const int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0) {
    why = rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc);
    return false;
  }
  for (const addrinfo* entry = result; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET && !destinations.has_v4 &&
        entry->ai_addrlen >= sizeof(sockaddr_in)) {
      destinations.v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
      destinations.has_v4 = true;
    } else if (entry->ai_family == AF_INET6 && !destinations.has_v6 &&
               entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      std::memcpy(&destinations.v6, entry->ai_addr, sizeof destinations.v6);
      destinations.has_v6 = true;
    }
  }
  freeaddrinfo(result);
  if (!destinations.has_v4 && !destinations.has_v6) why = "no address";
  return destinations.has_v4 || destinations.has_v6;
}

bool CIcmpPing::Ping(const char* host) {
  if (!m_bReady) return false;  // failure() still says why
  Destinations destinations;
  if (!ResolveDestination(host, destinations, failure_)) return false;
  return PingAddress(destinations, Clock::now() + kReplyTimeout);
}

bool CIcmpPing::PingAddress(const Destinations& destinations, Clock::time_point deadline) {
  if (!m_bReady) return false;
  reason_ = Reason::kNone;
  // IPv4 first; IPv6 with what is left of the same bound when IPv4 failed before it ran out
  // (as it does at once where there is no IPv4 route).
  if (destinations.has_v4) {
    if (PingAddress4(destinations.v4, deadline)) return true;
    if (!destinations.has_v6 || Clock::now() >= deadline) return false;
    const std::string v4_failure = failure_;
    if (PingAddress6(destinations.v6, deadline)) return true;
    failure_ = "IPv4: " + v4_failure + "; IPv6: " + failure_;
    return false;
  }
  return destinations.has_v6 && PingAddress6(destinations.v6, deadline);
}

bool CIcmpPing::PingAddress4(in_addr destination, Clock::time_point deadline) {
  EchoRequest request;
  request.destination = ntohl(destination.s_addr);
  request.id = raw_ ? static_cast<uint16_t>(getpid()) : 0;
  request.sequence = NewSequence();
  request.match_id = raw_;
  uint8_t packet[kEchoRequestSize];
  BuildEchoRequest(request.id, request.sequence, packet);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = destination;
  Expected expected;
  expected.raw = raw_;
  expected.request = request;
  return Exchange(fd_.get(), packet, reinterpret_cast<const sockaddr*>(&target), sizeof target,
                  expected, deadline, failure_, reason_);
}

bool CIcmpPing::PingAddress6(const sockaddr_in6& destination, Clock::time_point deadline) {
  // The IPv4 socket said whether we may send echo requests at all; ICMPv6 has its own
  // socket, under the same rules.
  bool raw = false;
  Fd fd = OpenSocket6(SOCK_DGRAM);
  if (!fd.valid()) {
    fd = OpenSocket6(SOCK_RAW);
    raw = fd.valid();
  }
  if (!fd.valid()) {
    // EAFNOSUPPORT: IPv6 is off in this kernel.
    const int error = errno;
    failure_ = std::string("no ICMPv6 socket: ") + strerror(error);
    reason_ = NotSentReason(error);
    return false;
  }
  Expected expected;
  expected.v6 = true;
  expected.raw = raw;
  std::memcpy(expected.request6.destination, destination.sin6_addr.s6_addr, 16);
  expected.request6.id = raw ? static_cast<uint16_t>(getpid()) : 0;
  expected.request6.sequence = NewSequence();
  expected.request6.match_id = raw;
  uint8_t packet[kEchoRequestSize];
  BuildEcho6Request(expected.request6.id, expected.request6.sequence, packet);
  return Exchange(fd.get(), packet, reinterpret_cast<const sockaddr*>(&destination),
                  sizeof destination, expected, deadline, failure_, reason_);
}
