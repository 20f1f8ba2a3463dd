// One ICMP echo attempt. Lives for exactly one attempt.
#ifndef UPLINKER_CHECK_ICMP_PING_H_
#define UPLINKER_CHECK_ICMP_PING_H_

#include <string>

class MessageBoxes;

class CIcmpPing {
 public:
  // Opens an ICMP socket: the unprivileged ping socket first, a raw socket when that is
  // refused. When neither can be opened, shows "Could not load ICMP.DLL" (caption "Error:",
  // no owner) and the object is not ready.
  explicit CIcmpPing(MessageBoxes& boxes);
  ~CIcmpPing();
  CIcmpPing(const CIcmpPing&) = delete;
  CIcmpPing& operator=(const CIcmpPing&) = delete;

  // Sends one echo request (no payload, TTL 255) to |host| and waits at most 1000 ms. A
  // dotted address (as inet_addr reads it) is used as it is, with no reverse look-up; a name
  // goes to the first IPv4 address it resolves to. True only for our echo reply from the
  // destination; an ICMP error about the request, a time-out, or a request the system
  // refuses to send fails. Fails at once, without traffic, when the object is not ready or
  // the host does not resolve.
  bool Ping(const char* host);

  bool ready() const { return m_bReady; }

 private:
  int fd_ = -1;
  bool raw_ = false;
  bool m_bReady = false;
};

#endif  // UPLINKER_CHECK_ICMP_PING_H_
