// One ICMP echo attempt. Lives for exactly one attempt: what it needs is acquired afresh for
// each and released again, so nothing is held between the checks.
#ifndef UPLINKER_CHECK_ICMP_PING_H_
#define UPLINKER_CHECK_ICMP_PING_H_

#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#endif

#include <string>

class MessageBoxes;

class CIcmpPing {
 public:
  // POSIX: opens the unprivileged ping socket, or a raw socket when that is refused; when
  // neither opens, shows "Could not load ICMP.DLL". Windows: loads "ICMP.DLL", looks up its
  // three entry points and starts WinSock 1.1; the first step that fails shows its message
  // and what the earlier steps took is released. Messages have the caption "Error:" and no
  // owner window; after one, the object is not ready.
  explicit CIcmpPing(MessageBoxes& boxes);
  // Releases what the constructor acquired.
  ~CIcmpPing();
  CIcmpPing(const CIcmpPing&) = delete;
  CIcmpPing& operator=(const CIcmpPing&) = delete;

  // Sends one echo request (no payload, TTL 255) to |host| and waits at most 1000 ms. A
  // dotted address (as inet_addr reads it) is used as it is, with no reverse look-up; a name
  // goes to the first IPv4 address it resolves to. True only for an echo reply from the
  // destination; an ICMP error about the request, a time-out, or a request the system
  // refuses to send fails. Fails at once, without traffic, when the object is not ready or
  // the host does not resolve.
  bool Ping(const char* host);

  bool ready() const { return m_bReady; }
  // Why the last Ping failed, in a few words; empty where the platform gives no reason.
  const std::string& failure() const { return failure_; }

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
  int fd_ = -1;
  bool raw_ = false;
#endif
  bool m_bReady = false;
  std::string failure_;
};

#endif  // UPLINKER_CHECK_ICMP_PING_H_
