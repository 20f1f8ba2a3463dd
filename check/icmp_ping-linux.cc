// One echo attempt over an ICMP socket: the unprivileged ping socket where the system
// allows it (net.ipv4.ping_group_range), a raw socket otherwise (needs CAP_NET_RAW).
#include <arpa/inet.h>
#include <errno.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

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

// Reads every pending datagram; stops at the first that decides the attempt.
EchoVerdict ReadPackets(int fd, bool raw, const EchoRequest& request) {
  uint8_t buffer[kReceiveBuffer];
  for (;;) {
    sockaddr_in from{};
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
    const auto* data = buffer;
    const size_t length = static_cast<size_t>(size);
    const EchoVerdict verdict =
        raw ? ClassifyRawPacket(data, length, request)
            : ClassifyPingSocketMessage(data, length, ntohl(from.sin_addr.s_addr), request);
    if (verdict != EchoVerdict::kUnrelated) return verdict;
  }
}

// Reads every entry of the error queue; stops at the first about our request.
EchoVerdict ReadErrors(int fd, const EchoRequest& request) {
  for (;;) {
    uint8_t original[kReceiveBuffer];
    alignas(cmsghdr) char control[512];
    sockaddr_in destination{};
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
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR) {
        error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
      }
    }
    if (!error) continue;
    const EchoVerdict verdict =
        ClassifyQueuedError(error->ee_origin == SO_EE_ORIGIN_ICMP, error->ee_type, original,
                            static_cast<size_t>(size), ntohl(destination.sin_addr.s_addr), request);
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

// Waits for the answer to |request| until |deadline|.
bool AwaitReply(int fd, bool raw, const EchoRequest& request, Clock::time_point deadline,
                const char*& why) {
  why = "no echo reply within 1000 ms";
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
    if ((pfd.revents & POLLERR) && ReadErrors(fd, request) == EchoVerdict::kError) {
      why = "an ICMP error came back";
      return false;
    }
    if (pfd.revents & POLLIN) {
      const EchoVerdict verdict = ReadPackets(fd, raw, request);
      if (verdict == EchoVerdict::kReply) return true;
      if (verdict == EchoVerdict::kError) {
        why = "an ICMP error came back";
        return false;
      }
    }
  }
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

// A dotted address (anything inet_addr takes) is used as it is: a literal needs no name
// service. "255.255.255.255" reads as INADDR_NONE and goes to the resolver like a name.
bool CIcmpPing::ResolveDestination(const char* host, in_addr& destination, std::string& why) {
  why = "the host does not resolve";
  if (!host) return false;
  const in_addr_t literal = inet_addr(host);
  if (literal != INADDR_NONE) {
    destination.s_addr = literal;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* result = nullptr;
  // EAI_NONAME, and EAI_AGAIN when no name server answers: this attempt fails and the next
  // tick asks again.
  const int rc = getaddrinfo(host, nullptr, &hints, &result);
  if (rc != 0) {
    why = rc == EAI_SYSTEM ? strerror(errno) : gai_strerror(rc);
    return false;
  }
  bool found = false;
  for (const addrinfo* entry = result; entry && !found; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addrlen < sizeof(sockaddr_in)) continue;
    destination = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    found = true;
  }
  freeaddrinfo(result);
  if (!found) why = "no IPv4 address";
  return found;
}

bool CIcmpPing::Ping(const char* host) {
  if (!m_bReady) return false;  // failure() still says why
  in_addr destination{};
  if (!ResolveDestination(host, destination, failure_)) return false;
  return PingAddress(destination, Clock::now() + kReplyTimeout);
}

bool CIcmpPing::PingAddress(in_addr destination, Clock::time_point deadline) {
  if (!m_bReady) return false;
  // A ping socket puts its own identifier in; on a raw socket ours tells our replies from
  // those of other processes. The sequence, new for each attempt, keeps a late reply to an
  // earlier attempt from counting.
  const auto now = Clock::now().time_since_epoch();
  EchoRequest request;
  request.destination = ntohl(destination.s_addr);
  request.id = raw_ ? static_cast<uint16_t>(getpid()) : 0;
  request.sequence =
      static_cast<uint16_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
  request.match_id = raw_;
  uint8_t packet[kEchoRequestSize];
  BuildEchoRequest(request.id, request.sequence, packet);

  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_addr = destination;
  ssize_t sent;
  do {
    sent = sendto(fd_.get(), packet, sizeof packet, MSG_DONTWAIT,
                  reinterpret_cast<const sockaddr*>(&target), sizeof target);
  } while (sent < 0 && errno == EINTR);
  // Refused by the system (ENETUNREACH / EHOSTUNREACH: no route; EACCES: a broadcast
  // address; EPERM: a firewall; EAGAIN / ENOBUFS: no room): nothing went out, so nothing
  // can answer. A failure, not a pass.
  if (sent != static_cast<ssize_t>(sizeof packet)) {
    failure_ = std::string("not sent: ") + strerror(errno);
    return false;
  }

  const char* why = "";
  const bool answered =
      AwaitReply(fd_.get(), raw_, request, std::min(deadline, Clock::now() + kReplyTimeout), why);
  failure_ = answered ? "" : why;
  return answered;
}
