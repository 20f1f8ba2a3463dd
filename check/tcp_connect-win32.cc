// The TCP connect probe over WinSock: one look-up, then the staggered connects of
// ConnectAny. The look-up is the system resolver's and is not bounded here: the probes bound
// the whole from the window's side.
#include "check/tcp_connect-win32.h"

#include <vector>

#include "check/network_facts.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kHeadStart(250);

// Rounds up, so that 0.4 ms left becomes 1 and select does not wake early and spin; a time already
// past gives 0.
long MsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<long>(left);
}

// A failed connect's WinSock error as a probe's failure.
ProbeResult ConnectFailure(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return {ProbeOutcome::kFailed, "connection refused", Reason::kTcpRefused};
    case WSAENETUNREACH:
      return {ProbeOutcome::kFailed, "network unreachable", Reason::kTcpUnreachable};
    case WSAEHOSTUNREACH:
      return {ProbeOutcome::kFailed, "host unreachable", Reason::kTcpUnreachable};
    case WSAETIMEDOUT:
      return {ProbeOutcome::kTimedOut, "timed out", Reason::kTcpTimeout};
    default:
      return {ProbeOutcome::kFailed, "WinSock error " + std::to_string(code),
              Reason::kTcpUnreachable};
  }
}

Socket StartConnect(const addrinfo& address, bool& connected, ProbeResult& failure) {
  connected = false;
  Socket s(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (!s.valid()) {
    failure = ConnectFailure(WSAGetLastError());
    return Socket();
  }
  u_long nonblocking = 1;
  if (ioctlsocket(s.get(), FIONBIO, &nonblocking) != 0) {
    failure = ConnectFailure(WSAGetLastError());
    return Socket();
  }
  if (connect(s.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    connected = true;
    return s;
  }
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return s;
  failure = ConnectFailure(error);
  return Socket();
}

// The error a failed non-blocking connect left on its socket.
ProbeResult ConnectError(const Socket& s) {
  int error = 0;
  int length = sizeof error;
  getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return ConnectFailure(error);
}

}  // namespace

bool LookUpTcp(const HostPort& target, AddressList& addresses, ProbeResult& failure) {
  addrinfo hints{};
  hints.ai_family = target.literal6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = target.literal6 ? AI_NUMERICHOST : 0;
  const std::string port = std::to_string(target.port);
  const int error = getaddrinfo(target.host.c_str(), port.c_str(), &hints, addresses.out());
  if (error == 0) return true;
  failure = LookUpFailure(error);
  return false;
}

ProbeResult LookUpFailure(int error) {
  // As on Linux: without a name server no look-up past the hosts file can succeed, and
  // that is what the person needs to hear, not the resolver's time-out.
  if (ReadNetworkFacts().nameservers.empty()) {
    return {ProbeOutcome::kFailed, "no name server configured", Reason::kDnsNoServer};
  }
  switch (error) {
    case WSAHOST_NOT_FOUND:
      return {ProbeOutcome::kFailed, "name not known", Reason::kDnsUnknownName};
    case WSANO_DATA:
      return {ProbeOutcome::kFailed, "no address for the name", Reason::kDnsUnknownName};
    case WSATRY_AGAIN:
      return {ProbeOutcome::kFailed, "no answer from the name server", Reason::kDnsTimeout};
    default:
      return {ProbeOutcome::kFailed, "look-up error " + std::to_string(error), Reason::kDnsFailure};
  }
}

Socket ConnectAny(const addrinfo* list, Clock::time_point deadline, ProbeResult& failure) {
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* a = list; a; a = a->ai_next) addresses.push_back(a);
  if (addresses.empty()) failure = {ProbeOutcome::kFailed, "no address", Reason::kDnsUnknownName};
  std::vector<Socket> pending;
  size_t next = 0;
  Clock::time_point next_start = Clock::now();
  for (;;) {
    if (Clock::now() >= deadline) {
      failure = {ProbeOutcome::kTimedOut, "no connection in time", Reason::kTcpTimeout};
      return Socket();
    }
    if (next < addresses.size() && (pending.empty() || Clock::now() >= next_start)) {
      bool connected = false;
      Socket s = StartConnect(*addresses[next++], connected, failure);
      if (connected) return s;
      if (s.valid()) {
        pending.push_back(std::move(s));
        next_start = Clock::now() + kHeadStart;
      }
      continue;
    }
    if (pending.empty()) return Socket();
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    for (const Socket& s : pending) {
      FD_SET(s.get(), &writable);
      FD_SET(s.get(), &failed);  // WinSock reports a failed connect here
    }
    const Clock::time_point wake =
        next < addresses.size() ? std::min(next_start, deadline) : deadline;
    const long ms = MsUntil(wake);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, nullptr, &writable, &failed, &wait);
    if (n == SOCKET_ERROR) {
      failure = ConnectFailure(WSAGetLastError());
      return Socket();
    }
    if (n == 0) continue;
    std::vector<Socket> still;
    for (Socket& s : pending) {
      if (FD_ISSET(s.get(), &writable)) return std::move(s);
      if (FD_ISSET(s.get(), &failed)) {
        failure = ConnectError(s);
      } else {
        still.push_back(std::move(s));
      }
    }
    pending = std::move(still);
    // Every address tried has failed: the next need not wait for its head start.
    if (pending.empty()) next_start = Clock::now();
  }
}
