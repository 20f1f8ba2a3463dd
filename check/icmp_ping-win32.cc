#include "check/icmp_ping.h"

#include <iphlpapi.h>
// After iphlpapi.h, which it needs.
#include <icmpapi.h>

#include <cstddef>
#include <string>
#include <vector>

#include "base/message_box.h"

namespace {

constexpr char kCaption[] = "Error:";
constexpr DWORD kReplyTimeoutMs = 1000;
constexpr UCHAR kTimeToLive = 255;
constexpr WORD kWinSock11 = 0x0101;

// The reply record Icmp6SendEcho2 writes (ICMPV6_ECHO_REPLY, missing from these headers).
// The system packs its address part into 26 bytes; either way the status sits at byte 28.
struct Icmp6EchoReply {
  IPV6_ADDRESS_EX Address;
  ULONG Status;
  unsigned int RoundTripTime;
};
static_assert(offsetof(Icmp6EchoReply, Status) == 28 && sizeof(Icmp6EchoReply) == 36,
              "the system's ICMPV6_ECHO_REPLY layout");

// An entry point of |module| by name, as the function type it has; null when missing.
template <typename Function>
Function EntryPoint(HMODULE module, const char* name) {
  // Through the generic function type, which converts to any other without complaint.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

CIcmpPing::CIcmpPing() {
  m_bReady = false;
  m_hIcmpDll = LoadLibraryA("ICMP.DLL");
  if (!m_hIcmpDll) {
    failure_ = "Could not load ICMP.DLL";
    return;
  }
  m_pfnIcmpCreateFile = EntryPoint<IcmpCreateFileFn>(m_hIcmpDll, "IcmpCreateFile");
  m_pfnIcmpCloseHandle = EntryPoint<IcmpCloseHandleFn>(m_hIcmpDll, "IcmpCloseHandle");
  m_pfnIcmpSendEcho = EntryPoint<IcmpSendEchoFn>(m_hIcmpDll, "IcmpSendEcho");
  if (!m_pfnIcmpCreateFile || !m_pfnIcmpCloseHandle || !m_pfnIcmpSendEcho) {
    failure_ = "Error loading ICMP.DLL";
    FreeLibrary(m_hIcmpDll);
    m_hIcmpDll = nullptr;
    return;
  }
  WSADATA wsa{};
  if (WSAStartup(kWinSock11, &wsa) != 0) {
    failure_ = "WSAStartup() error:";
    FreeLibrary(m_hIcmpDll);
    m_hIcmpDll = nullptr;
    return;
  }
  if (wsa.wVersion != kWinSock11) {
    failure_ = "No WinSock version 1.1 support found";
    WSACleanup();
    FreeLibrary(m_hIcmpDll);
    m_hIcmpDll = nullptr;
    return;
  }
  m_bReady = true;
}

CIcmpPing::CIcmpPing(MessageBoxes& boxes) : CIcmpPing() {
  if (!m_bReady) boxes.ShowUnowned(failure_, kCaption);
}

CIcmpPing::~CIcmpPing() {
  if (!m_bReady) return;
  WSACleanup();
  FreeLibrary(m_hIcmpDll);
}

bool CIcmpPing::Ping(const char* host) {
  if (!m_bReady || !host) return false;
  failure_.clear();
  // A dotted address needs no name service; "255.255.255.255" reads as INADDR_NONE and is
  // looked up like a name.
  IPAddr destination = inet_addr(host);
  if (destination == INADDR_NONE) {
    const hostent* entry = gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
      failure_ = "no IPv4 address for the host";
      return false;
    }
    destination = *reinterpret_cast<const IPAddr*>(entry->h_addr_list[0]);
  }

  const HANDLE echo = m_pfnIcmpCreateFile();
  if (echo == INVALID_HANDLE_VALUE) {
    failure_ = "no echo handle";
    return false;
  }
  IP_OPTION_INFORMATION options{};
  options.Ttl = kTimeToLive;
  // One reply record plus the 8 bytes of an ICMP error message: the system refuses a request
  // whose reply area is any smaller.
  std::vector<BYTE> reply(sizeof(ICMP_ECHO_REPLY) + 8, 0);
  const DWORD replies = m_pfnIcmpSendEcho(echo, destination, nullptr, 0, &options, reply.data(),
                                          static_cast<DWORD>(reply.size()), kReplyTimeoutMs);
  m_pfnIcmpCloseHandle(echo);
  // A refused request writes no reply record: it fails, however the record was filled.
  if (replies == 0) {
    const DWORD error = GetLastError();
    failure_ = error == IP_REQ_TIMED_OUT ? "no reply within 1000 ms"
                                         : "request refused (error " + std::to_string(error) + ")";
    return false;
  }
  const auto* record = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  if (record->Status == IP_SUCCESS) return true;
  failure_ = "ICMP status " + std::to_string(record->Status);
  return false;
}

bool CIcmpPing::Ping6(const sockaddr_in6& destination, DWORD timeout_ms) {
  if (!m_bReady) return false;
  failure_.clear();
  reason_ = Reason::kNone;
  const HANDLE echo = Icmp6CreateFile();
  if (echo == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    reason_ = Reason::kPingNotPermitted;
    failure_ = error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_NOT_SUPPORTED
                   ? "no ICMPv6 echo on this system"
                   : "no ICMPv6 echo handle (error " + std::to_string(error) + ")";
    return false;
  }
  IP_OPTION_INFORMATION options{};
  options.Ttl = kTimeToLive;
  sockaddr_in6 source{};
  source.sin6_family = AF_INET6;  // any: the system picks it as for any other datagram
  sockaddr_in6 target = destination;
  // One reply record, the 8 bytes an ICMPv6 error carries and an IO_STATUS_BLOCK (two
  // pointer-sized words), as the call asks.
  std::vector<BYTE> reply(sizeof(Icmp6EchoReply) + 8 + 2 * sizeof(ULONG_PTR), 0);
  BYTE no_data = 0;
  const DWORD replies =
      Icmp6SendEcho2(echo, nullptr, nullptr, nullptr, &source, &target, &no_data, 0, &options,
                     reply.data(), static_cast<DWORD>(reply.size()), timeout_ms);
  const DWORD error = GetLastError();
  IcmpCloseHandle(echo);
  if (replies == 0) {
    reason_ = error == IP_REQ_TIMED_OUT ? Reason::kPingTimeout : Reason::kPingUnreachable;
    failure_ = error == IP_REQ_TIMED_OUT ? "no reply within " + std::to_string(timeout_ms) + " ms"
                                         : "request refused (error " + std::to_string(error) + ")";
    return false;
  }
  const auto* record = reinterpret_cast<const Icmp6EchoReply*>(reply.data());
  if (record->Status == IP_SUCCESS) return true;
  reason_ = record->Status == IP_REQ_TIMED_OUT ? Reason::kPingTimeout : Reason::kPingUnreachable;
  failure_ = "ICMPv6 status " + std::to_string(record->Status);
  return false;
}
