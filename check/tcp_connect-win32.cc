// The TCP connect probe over WinSock: non-blocking connects, one address after another with
// a head start each, all waited for with one select. The look-up is the system resolver's
// and is not bounded here.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <vector>

#include "check/tcp_connect.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kHeadStart(250);

// Owns one socket and closes it on destruction. Move assignment swaps, so the handle held before
// is closed when the moved-from object goes.
class Socket {
 public:
  explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  Socket(Socket&& other) noexcept : s_(other.s_) { other.s_ = INVALID_SOCKET; }
  Socket& operator=(Socket&& other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

// Keeps the resolver's list alive while ConnectAny holds pointers into it, and frees it on every
// return.
class AddrInfo {
 public:
  ~AddrInfo() {
    if (list_) freeaddrinfo(list_);
  }
  addrinfo** out() { return &list_; }
  const addrinfo* get() const { return list_; }

 private:
  addrinfo* list_ = nullptr;
};

// Rounds up, so that 0.4 ms left becomes 1 and select does not wake early and spin; a time already
// past gives 0.
long MsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<long>(left);
}

// Three outcomes: |connected| set means success at once, a valid socket without it means the
// connect is under way, and an invalid socket means this address failed.
Socket StartConnect(const addrinfo& address, bool& connected) {
  connected = false;
  Socket s(socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (s.get() == INVALID_SOCKET) return Socket();
  u_long nonblocking = 1;
  if (ioctlsocket(s.get(), FIONBIO, &nonblocking) != 0) return Socket();
  if (connect(s.get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
    connected = true;
    return s;
  }
  if (WSAGetLastError() == WSAEWOULDBLOCK) return s;
  return Socket();
}

// With two addresses, the second starts 250 ms after the first if that is still pending; if the
// first fails after 100 ms, nothing is pending and the second starts right then. The first to
// connect wins, and the other sockets close on return.
bool ConnectAny(const addrinfo* list, Clock::time_point deadline) {
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* a = list; a; a = a->ai_next) addresses.push_back(a);
  std::vector<Socket> pending;
  size_t next = 0;
  Clock::time_point next_start = Clock::now();
  for (;;) {
    if (Clock::now() >= deadline) return false;
    if (next < addresses.size() && (pending.empty() || Clock::now() >= next_start)) {
      bool connected = false;
      Socket s = StartConnect(*addresses[next++], connected);
      if (connected) return true;
      if (s.get() != INVALID_SOCKET) {
        pending.push_back(std::move(s));
        // Moved only for a connect under way, so an address that fails at once does not delay the
        // one after it.
        next_start = Clock::now() + kHeadStart;
      }
      continue;
    }
    // Reached only once no address is left to start, so there is nothing more to wait for.
    if (pending.empty()) return false;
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
    // Splits milliseconds into seconds and microseconds: 250 becomes 0 and 250000.
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    const int n = select(0, nullptr, &writable, &failed, &wait);
    if (n == SOCKET_ERROR) return false;
    // A timeout is either the next head start or the deadline; the top of the loop tells which.
    if (n == 0) continue;
    std::vector<Socket> still;
    for (Socket& s : pending) {
      if (FD_ISSET(s.get(), &writable)) return true;
      if (!FD_ISSET(s.get(), &failed)) still.push_back(std::move(s));
    }
    // Failed sockets were not moved to |still|, so they are closed with the old elements.
    pending = std::move(still);
  }
}

class WinsockTcpConnectProbe : public TcpConnectProbe {
 public:
  WinsockTcpConnectProbe() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockTcpConnectProbe() override {
    if (started_) WSACleanup();
  }

  bool CanConnect(const std::string& host_port) override {
    HostPort target;
    std::string why;
    if (!started_ || !ParseHostPort(host_port, target, why)) return false;
    // Taken before the look-up, so time spent resolving counts against the budget; if it uses all
    // of it, ConnectAny returns false without trying an address.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectBudgetMs);
    addrinfo hints{};
    hints.ai_family = target.literal6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A bracketed host must be a literal address, so no name look-up is made for it.
    hints.ai_flags = target.literal6 ? AI_NUMERICHOST : 0;
    AddrInfo found;
    const std::string port = std::to_string(target.port);
    if (getaddrinfo(target.host.c_str(), port.c_str(), &hints, found.out()) != 0) return false;
    return ConnectAny(found.get(), deadline);
  }

 private:
  bool started_ = false;
};

}  // namespace

std::unique_ptr<TcpConnectProbe> NewTcpConnectProbe() {
  return std::make_unique<WinsockTcpConnectProbe>();
}
