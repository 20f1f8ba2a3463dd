// The probes over the system's own services: WinInet's connected state, WinSock's resolver
// and the ICMP library. The process-wide WinSock start-up is the application's.
#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

#include "check/icmp_ping.h"
#include "check/probes.h"
#include "check/server_checks.h"

namespace {

class SystemProbes : public NetworkProbes {
 public:
  explicit SystemProbes(MessageBoxes& boxes) : boxes_(boxes) {}

  bool IsConnected() override {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
  }

  // The first address the resolver lists for the local host.
  bool GetLocalAddress(std::string& address) override {
    const hostent* entry = gethostbyname(nullptr);
    if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
      return false;
    }
    in_addr first;
    memcpy(&first, entry->h_addr_list[0], sizeof first);
    const char* text = inet_ntoa(first);
    address = text ? text : "";
    return true;
  }

  bool CanResolve(const std::string& host) override {
    return gethostbyname(host.c_str()) != nullptr;
  }

  bool CanPing(const std::string& host) override {
    CIcmpPing ping(boxes_);
    return ping.Ping(host.c_str());
  }

  bool CanConnect(const std::string& host_port) override { return servers_.CanConnect(host_port); }

  bool CanFetch(const std::string& url, std::string& redirected_to) override {
    return servers_.CanFetch(url, redirected_to);
  }

 private:
  MessageBoxes& boxes_;
  // The HTTP client loads its library on its first request only.
  ServerChecks servers_{NewTcpConnectProbe(), NewSystemHttpClient()};
};

}  // namespace

std::unique_ptr<NetworkProbes> NewSystemProbes(MessageBoxes& boxes) {
  return std::make_unique<SystemProbes>(boxes);
}
