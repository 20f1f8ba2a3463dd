// The probes over the system's own services: WinInet's connected state, WinSock's resolver
// and the ICMP library. The process-wide WinSock start-up is the application's.
#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

#include "check/icmp_ping.h"
#include "check/probes.h"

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

 private:
  MessageBoxes& boxes_;
};

}  // namespace

std::unique_ptr<NetworkProbes> NewSystemProbes(MessageBoxes& boxes) {
  return std::make_unique<SystemProbes>(boxes);
}
