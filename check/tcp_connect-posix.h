// The one connect logic over POSIX sockets, which the connection stage and the URL check
// share: a blocking look-up (the caller runs it off the window's thread and marks it), then
// staggered non-blocking connects over all the addresses it gave.
#ifndef UPLINKER_CHECK_TCP_CONNECT_POSIX_H_
#define UPLINKER_CHECK_TCP_CONNECT_POSIX_H_

#include <netdb.h>

#include <chrono>
#include <string>

#include "base/fd-posix.h"
#include "check/reasons.h"
#include "check/tcp_connect.h"

// The addresses of one look-up, freed when it goes.
class AddressList {
 public:
  AddressList() = default;
  ~AddressList() {
    if (list_) freeaddrinfo(list_);
  }
  AddressList(const AddressList&) = delete;
  AddressList& operator=(const AddressList&) = delete;

  const addrinfo* get() const { return list_; }
  addrinfo** out() { return &list_; }

 private:
  addrinfo* list_ = nullptr;
};

// Looks |target| up for a TCP connection, either family, in the resolver's order; blocks
// for as long as the resolver takes. False with the resolver's words in |why| and its
// reason code (a dns-* one) in |reason|.
bool LookUpTcp(const HostPort& target, AddressList& addresses, std::string& why, Reason& reason);

// Connects to one of |addresses| by |deadline|: the first address starts alone, each next
// one starts beside those still trying when the last one started has had 250 ms, so that a
// host whose first addresses are silent still answers on another. Returns the first socket
// connected (non-blocking; the others are closed), or an invalid one with the reason in
// |why| (the last address's error, or the time-out) and as a code in |reason|
// (tcp-refused, tcp-unreachable or tcp-timeout).
Fd ConnectAny(const addrinfo* addresses, std::chrono::steady_clock::time_point deadline,
              std::string& why, Reason& reason);

#endif  // UPLINKER_CHECK_TCP_CONNECT_POSIX_H_
