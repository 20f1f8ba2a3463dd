// The one connect logic over WinSock, which the connection stage and the URL check share: a
// blocking look-up (its caller runs it in a worker), then staggered non-blocking connects
// over all the addresses it gave.
#ifndef UPLINKER_CHECK_TCP_CONNECT_WIN32_H_
#define UPLINKER_CHECK_TCP_CONNECT_WIN32_H_

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <utility>

#include "check/probes.h"
#include "check/tcp_connect.h"

// A socket, closed when it goes.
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
  bool valid() const { return s_ != INVALID_SOCKET; }

 private:
  SOCKET s_;
};

// The addresses of one look-up, freed when it goes.
class AddressList {
 public:
  AddressList() = default;
  ~AddressList() {
    if (list_) freeaddrinfo(list_);
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;
  addrinfo** out() { return &list_; }
  const addrinfo* get() const { return list_; }

 private:
  addrinfo* list_ = nullptr;
};

// WinSock started for as long as it lives (the calls count starts, so this nests with the
// process's own start-up).
class WinSockUse {
 public:
  WinSockUse() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinSockUse() {
    if (started_) WSACleanup();
  }
  WinSockUse(const WinSockUse&) = delete;
  WinSockUse& operator=(const WinSockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

// A failed look-up's WinSock error (getaddrinfo's or gethostbyname's) as a probe's failure,
// with its dns-* reason: dns-no-server whatever the error when the adapters name no name
// server. Reads the adapters, so it runs where a look-up may block (a probe's lane).
ProbeResult LookUpFailure(int error);

// Looks |target| up for a TCP connection, either family, in the resolver's order; blocks for
// as long as the resolver takes. False with |failure| filled: its outcome, a few words and
// the dns-* reason.
bool LookUpTcp(const HostPort& target, AddressList& addresses, ProbeResult& failure);

// Connects to one of |addresses| by |deadline|: the first address starts alone, each next
// one starts beside those still trying once the last one started has had 250 ms, so that a
// host whose first addresses are silent still answers on another. Returns the first socket
// connected (non-blocking; the others are closed), or an invalid one with |failure| filled:
// kTimedOut with tcp-timeout at the deadline, kFailed with tcp-refused or tcp-unreachable
// when every address said no.
Socket ConnectAny(const addrinfo* addresses, std::chrono::steady_clock::time_point deadline,
                  ProbeResult& failure);

#endif  // UPLINKER_CHECK_TCP_CONNECT_WIN32_H_
