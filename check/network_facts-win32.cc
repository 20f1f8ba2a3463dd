// The network facts on Windows, from what the adapters say of themselves.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/wide-win32.h"
#include "check/adapters-win32.h"
#include "check/network_facts.h"

namespace {

// Walks the adapter list once and turns socket addresses into numeric text, gathering interfaces,
// gateways and name servers into one NetworkFacts. An address that cannot be rendered comes back
// as empty text, and the callers skip it before touching its sockaddr again. Routable relies on
// that check, since it dereferences its argument at once. IPv6 gateways are held apart until the
// walk ends, so that they can follow the IPv4 ones.
std::string NumericText(const SOCKET_ADDRESS& address) {
  char text[INET6_ADDRSTRLEN + 1] = {};
  // NI_NUMERICHOST formats the address without a name look-up, so reading the facts does not wait
  // on a resolver.
  if (!address.lpSockaddr || getnameinfo(address.lpSockaddr, address.iSockaddrLength, text,
                                         sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  std::string numeric = text;
  // Link-local IPv6 addresses carry no scope, as on Linux.
  const size_t scope = numeric.find('%');
  if (scope != std::string::npos) numeric.erase(scope);
  return numeric;
}

bool Routable(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const uint32_t host = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (host & 0xFFFF0000u) != 0xA9FE0000u && (host >> 24) != 127;  // 169.254/16, 127/8
  }
  if (address->sa_family == AF_INET6) {
    const unsigned char* b = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr.s6_addr;
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // The /10 prefix ends inside the second byte, hence the 0xC0 mask: fe80 to febf match, fec0
    // does not.
    return !(b[0] == 0xFE && (b[1] & 0xC0) == 0x80) && memcmp(b, kLoopback, 16) != 0;
  }
  return false;
}

}  // namespace

NetworkFacts ReadNetworkFacts() {
  NetworkFacts facts;
  const AdapterList adapters(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS);
  std::vector<std::string> v6_gateways;
  for (const IP_ADAPTER_ADDRESSES* a = adapters.First(); a; a = a->Next) {
    InterfaceFacts i;
    i.name = a->FriendlyName ? Utf8(a->FriendlyName) : std::string(a->AdapterName);
    i.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    i.carrier = a->OperStatus == IfOperStatusUp;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const std::string text = NumericText(u->Address);
      if (text.empty()) continue;
      i.addresses.push_back(text);
      if (Routable(u->Address.lpSockaddr)) i.routable_address = true;
    }
    for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
      const std::string text = NumericText(g->Address);
      if (text.empty()) continue;
      (g->Address.lpSockaddr->sa_family == AF_INET6 ? v6_gateways : facts.gateways).push_back(text);
    }
    for (auto* d = a->FirstDnsServerAddress; d; d = d->Next) {
      const std::string text = NumericText(d->Address);
      if (text.empty()) continue;
      bool known = false;
      for (const std::string& s : facts.nameservers) known = known || s == text;
      if (!known) facts.nameservers.push_back(text);
    }
    facts.interfaces.push_back(std::move(i));
  }
  // IPv4 first, as on Linux.
  facts.gateways.insert(facts.gateways.end(), v6_gateways.begin(), v6_gateways.end());
  return facts;
}
