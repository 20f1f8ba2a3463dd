// The probes over the system's own services: WinInet's connected state, WinSock's resolver
// and the ICMP library. The process-wide WinSock start-up is the application's.
#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

#include <chrono>
#include <cstdio>

#include "check/icmp_ping.h"
#include "check/probes.h"
#include "check/tcp_connect.h"
#include "check/url_check.h"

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

  bool CanConnect(const std::string& host_port) override {
    HostPort parsed;
    std::string why;
    if (!ParseHostPort(host_port, parsed, why)) {
      SayOnce("General/ConnectHost", host_port, why, said_connect_);
      return false;
    }
    return tcp_->CanConnect(host_port);
  }

  bool CanFetch(const std::string& url, std::string& redirected_to) override {
    HttpUrl parsed;
    std::string why;
    if (!ParseHttpUrl(url, parsed, why)) {
      SayOnce("General/CheckURL", url, why, said_url_);
      return false;
    }
    const UrlCheckResult result = CheckUrl(*http_, url, &SteadyMs);
    redirected_to = result.redirected_to;
    return result.passed;
  }

 private:
  static int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  // A value that cannot work fails on every tick; one line says why, not one a tick.
  static void SayOnce(const char* setting, const std::string& value, const std::string& why,
                      bool& said) {
    if (said) return;
    said = true;
    std::fprintf(stderr, "uplinker: %s \"%s\" cannot work: %s\n", setting, value.c_str(),
                 why.c_str());
  }

  bool said_connect_ = false;
  bool said_url_ = false;
  MessageBoxes& boxes_;
  std::unique_ptr<TcpConnectProbe> tcp_ = NewTcpConnectProbe();
  // Loads the HTTP library on its first request only.
  std::unique_ptr<HttpClient> http_ = NewSystemHttpClient();
};

}  // namespace

std::unique_ptr<NetworkProbes> NewSystemProbes(MessageBoxes& boxes) {
  return std::make_unique<SystemProbes>(boxes);
}
