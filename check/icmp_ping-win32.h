// One ICMP echo attempt through the system's ICMP library. Lives for exactly one attempt:
// the library is loaded and WinSock started afresh for each, and both are released again.
#ifndef UPLINKER_CHECK_ICMP_PING_WIN32_H_
#define UPLINKER_CHECK_ICMP_PING_WIN32_H_

#include <windows.h>
#include <winsock2.h>

class MessageBoxes;

class CIcmpPing {
 public:
  // Loads "ICMP.DLL", looks up its three entry points and starts WinSock 1.1. On the first
  // step that fails shows its message (caption "Error:", no owner window), releases what the
  // earlier steps took, and the object is not ready.
  explicit CIcmpPing(MessageBoxes& boxes);
  // Stops WinSock and frees the library when the object is ready.
  ~CIcmpPing();
  CIcmpPing(const CIcmpPing&) = delete;
  CIcmpPing& operator=(const CIcmpPing&) = delete;

  // Sends one echo request (no payload, TTL 255) to |host| and waits at most 1000 ms. A
  // dotted address (as inet_addr reads it) is used as it is; a name goes to the first
  // address it resolves to. True only when an echo reply arrived: an ICMP error, a time-out
  // and a request the system refuses all fail. Fails at once, without traffic, when the
  // object is not ready or the name does not resolve.
  bool Ping(const char* host);

  bool ready() const { return m_bReady; }

 private:
  using IcmpCreateFileFn = HANDLE(WINAPI*)();
  using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
  using IcmpSendEchoFn = DWORD(WINAPI*)(HANDLE, ULONG, LPVOID, WORD, void*, LPVOID, DWORD, DWORD);

  IcmpCreateFileFn m_pfnIcmpCreateFile = nullptr;
  IcmpCloseHandleFn m_pfnIcmpCloseHandle = nullptr;
  IcmpSendEchoFn m_pfnIcmpSendEcho = nullptr;
  HMODULE m_hIcmpDll = nullptr;
  bool m_bReady = false;
};

#endif  // UPLINKER_CHECK_ICMP_PING_WIN32_H_
