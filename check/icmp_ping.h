// One ICMP echo attempt. Lives for exactly one attempt: what it needs is acquired afresh for
// each and released again, so nothing is held between the checks.
#ifndef UPLINKER_CHECK_ICMP_PING_H_
#define UPLINKER_CHECK_ICMP_PING_H_

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>

#include <chrono>

#include "base/fd-posix.h"
#endif

#include <string>

#include "check/reasons.h"

class MessageBoxes;

class CIcmpPing {
 public:
  // Acquires what an attempt needs and shows nothing: when a step fails, ready() is false
  // and failure() holds the message the caller shows ("Could not load ICMP.DLL"). POSIX:
  // opens the unprivileged ping socket, or a raw socket when that is refused. Windows:
  // loads "ICMP.DLL", looks up its three entry points and starts WinSock 1.1, releasing
  // what the earlier steps took when one fails.
  CIcmpPing();
#ifdef _WIN32
  // The same steps, with the failure shown in a message box (caption "Error:", no owner).
  explicit CIcmpPing(MessageBoxes& boxes);
#endif
  // Releases what the constructor acquired.
  ~CIcmpPing();
  CIcmpPing(const CIcmpPing&) = delete;
  CIcmpPing& operator=(const CIcmpPing&) = delete;

  bool ready() const {
    return m_bReady;
  }

  // Sends one echo request (no payload, TTL 255) to |host| and waits at most 1000 ms. A
  // dotted address (as inet_addr reads it) is used as it is, with no reverse look-up; a name
  // goes to the first IPv4 address it resolves to. True only for an echo reply from the
  // destination; an ICMP error about the request, a time-out, or a request the system
  // refuses to send fails. Fails at once, without traffic, when the object is not ready or
  // the host does not resolve. POSIX: an IPv6 literal (bare or in brackets) or a name with
  // IPv6 addresses only gets one ICMPv6 echo request (hop limit 255) under the same rules;
  // a name with both families is tried over IPv4 first, then over IPv6 with what is left of
  // the 1000 ms.
  bool Ping(const char* host);

#ifdef _WIN32
  // One ICMPv6 echo request (no payload, hop limit 255) to |destination| through the IP
  // helper's Icmp6SendEcho2, waiting at most |timeout_ms|; true only for an echo reply.
  // Needs no readiness beyond the library's: the IPv6 echo has no counterpart in ICMP.DLL.
  bool Ping6(const sockaddr_in6& destination, DWORD timeout_ms);
#else
  // Where the look-up leads: the first IPv4 and the first IPv6 address (either may be
  // missing, not both).
  struct Destinations {
    bool has_v4 = false;
    in_addr v4{};
    bool has_v6 = false;
    sockaddr_in6 v6{};
  };
  // Ping's look-up on its own, which may block for as long as the resolver takes: the
  // destinations for |host|, or false with the reason in |why|.
  static bool ResolveDestination(const char* host, Destinations& destinations, std::string& why);
  // Ping's requests to |destinations| (found by ResolveDestination), waiting until 1000 ms
  // after sending or |deadline|, whichever comes first.
  bool PingAddress(const Destinations& destinations,
                   std::chrono::steady_clock::time_point deadline);
#endif

  // Why the last echo failed as a reason code; kNone after a pass or where it cannot say.
  // POSIX: PingAddress; Windows: Ping6.
  Reason reason() const {
    return reason_;
  }

  // Why the last Ping failed, in a few words; empty where the platform gives no reason.
  const std::string& failure() const {
    return failure_;
  }

 private:
#ifdef _WIN32
  using IcmpCreateFileFn = HANDLE(WINAPI*)();
  using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
  using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, void*, LPVOID, DWORD, DWORD);

  IcmpCreateFileFn m_pfnIcmpCreateFile = nullptr;
  IcmpCloseHandleFn m_pfnIcmpCloseHandle = nullptr;
  IcmpSendEchoFn m_pfnIcmpSendEcho = nullptr;
  HMODULE m_hIcmpDll = nullptr;
#else
  bool PingAddress4(in_addr destination, std::chrono::steady_clock::time_point deadline);
  bool PingAddress6(const sockaddr_in6& destination,
                    std::chrono::steady_clock::time_point deadline);

  Fd fd_;
  bool raw_ = false;
#endif
  bool m_bReady = false;
  Reason reason_ = Reason::kNone;
  std::string failure_;
};

#endif  // UPLINKER_CHECK_ICMP_PING_H_
