// The TCP connect logic over POSIX sockets: non-blocking connects, one address after
// another with a head start each, all waited for with one poll.
#include "check/tcp_connect-posix.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "check/look_up_reason-posix.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long an address may try alone before the next one starts beside it: a host whose
// first address is filtered still answers on another one within the budget.
constexpr std::chrono::milliseconds kHeadStart(250);

int MsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Starts a connect to |address|. Returns the socket while the connect is under way, or an
// invalid one (with the reason in |why|) when it failed at once; sets |connected| when it
// succeeded at once.
Fd StartConnect(const addrinfo& address, bool& connected, std::string& why, int& error) {
  connected = false;
  Fd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
               address.ai_protocol));
  if (fd.get() < 0) {
    error = errno;
    why = strerror(error);
    return Fd();
  }
  if (connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
    return fd;
  }
  if (errno == EINPROGRESS || errno == EINTR) return fd;  // EINTR: the connect goes on
  error = errno;
  why = strerror(error);
  return Fd();
}

// A refusal is an answer from the host; every other error is the way there.
Reason ConnectReason(int error) {
  return error == ECONNREFUSED ? Reason::kTcpRefused : Reason::kTcpUnreachable;
}

}  // namespace

bool LookUpTcp(const HostPort& target, AddressList& addresses, std::string& why, Reason& reason) {
  addrinfo hints{};
  hints.ai_family = target.literal6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // A bracketed host is an address, never a name; AI_ADDRCONFIG would hide the IPv6
  // addresses of a host reached over loopback only.
  hints.ai_flags = target.literal6 ? AI_NUMERICHOST : 0;
  const std::string service = std::to_string(target.port);
  const int rc = getaddrinfo(target.host.c_str(), service.c_str(), &hints, addresses.out());
  if (rc == 0 && addresses.get()) return true;
  why = rc == EAI_SYSTEM ? strerror(errno) : rc != 0 ? gai_strerror(rc) : "no address";
  reason = LookUpReason(rc != 0 ? rc : EAI_NODATA);
  return false;
}

Fd ConnectAny(const addrinfo* list, Clock::time_point deadline, std::string& why, Reason& reason) {
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* a = list; a; a = a->ai_next) addresses.push_back(a);
  std::vector<Fd> pending;
  size_t next = 0;
  Clock::time_point next_start = Clock::now();
  why = "no address";
  reason = Reason::kTcpUnreachable;
  int error = 0;
  for (;;) {
    if (Clock::now() >= deadline) {
      why = "no connection in time";
      reason = Reason::kTcpTimeout;
      return Fd();
    }
    if (next < addresses.size() && (pending.empty() || Clock::now() >= next_start)) {
      bool connected = false;
      Fd fd = StartConnect(*addresses[next++], connected, why, error);
      if (connected) return fd;
      if (fd.get() >= 0) {
        pending.push_back(std::move(fd));
        next_start = Clock::now() + kHeadStart;
      }
      continue;
    }
    if (pending.empty()) {  // every address refused; |why| has the last reason
      reason = ConnectReason(error);
      return Fd();
    }
    std::vector<pollfd> polled;
    for (const Fd& fd : pending) polled.push_back({fd.get(), POLLOUT, 0});
    const Clock::time_point wake =
        next < addresses.size() ? std::min(next_start, deadline) : deadline;
    const int n = poll(polled.data(), polled.size(), MsUntil(wake));
    if (n < 0 && errno != EINTR) {
      why = strerror(errno);
      reason = Reason::kTcpUnreachable;
      return Fd();
    }
    if (n <= 0) continue;
    std::vector<Fd> still;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) {
        still.push_back(std::move(pending[i]));
        continue;
      }
      error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) error = errno;
      if (error == 0) return std::move(pending[i]);  // the others close as |pending| goes
      why = strerror(error);
    }
    pending = std::move(still);
  }
}
