// The network facts from the running system: getifaddrs for the interfaces, the kernel's
// route tables under /proc/net for the gateways (the namespace's own), and the resolver's
// configuration file for the name servers.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "check/network_facts.h"

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LinkLocalOrLoopback(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (a >> 16) == 0xa9fe || (a >> 24) == 127;
  }
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return IN6_IS_ADDR_LINKLOCAL(&a) || IN6_IS_ADDR_LOOPBACK(&a);
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = "";
  const void* raw =
      address->sa_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  if (!inet_ntop(address->sa_family, raw, text, sizeof text)) return std::string();
  return text;
}

void AddOnce(std::vector<std::string>& list, const std::string& value) {
  if (value.empty()) return;
  for (const std::string& v : list) {
    if (v == value) return;
  }
  list.push_back(value);
}

// /proc/net/route: "Iface Destination Gateway Flags ..." with each address the 32 bits of
// the network-order address printed as a number of this machine's byte order.
void Ipv4Gateways(std::vector<std::string>& out) {
  std::istringstream lines(ReadWhole("/proc/net/route"));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    char name[IFNAMSIZ + 1];
    unsigned destination = 0, gateway = 0, flags = 0, mask = 0;
    unsigned refcnt, use, metric;
    if (std::sscanf(line.c_str(), "%16s %x %x %x %u %u %u %x", name, &destination, &gateway, &flags,
                    &refcnt, &use, &metric, &mask) != 8) {
      continue;
    }
    constexpr unsigned kUp = 0x1, kGateway = 0x2;
    if (destination != 0 || mask != 0 || !(flags & kUp) || !(flags & kGateway)) continue;
    in_addr address{};
    address.s_addr = gateway;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &address, text, sizeof text)) AddOnce(out, text);
  }
}

bool Hex16(const std::string& hex, in6_addr& out) {
  if (hex.size() != 32) return false;
  for (size_t i = 0; i < 16; ++i) {
    unsigned byte;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &byte) != 1) return false;
    out.s6_addr[i] = static_cast<uint8_t>(byte);
  }
  return true;
}

// /proc/net/ipv6_route: destination, its prefix length, source, its length, next hop,
// metric, counts, flags and the interface; addresses in 32 hex digits.
void Ipv6Gateways(std::vector<std::string>& out) {
  std::istringstream lines(ReadWhole("/proc/net/ipv6_route"));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string destination, length, source, source_length, next_hop, metric, refcnt, use, flags,
        device;
    if (!(fields >> destination >> length >> source >> source_length >> next_hop >> metric >>
          refcnt >> use >> flags >> device)) {
      continue;
    }
    if (length != "00" || destination != std::string(32, '0')) continue;
    in6_addr hop{};
    if (!Hex16(next_hop, hop) || IN6_IS_ADDR_UNSPECIFIED(&hop)) continue;
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &hop, text, sizeof text)) continue;
    // A link-local next hop means nothing without its interface.
    AddOnce(out, IN6_IS_ADDR_LINKLOCAL(&hop) ? std::string(text) + "%" + device : text);
  }
}

}  // namespace

NetworkFacts ReadNetworkFacts() {
  NetworkFacts facts;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_name) continue;
      InterfaceFacts* found = nullptr;
      for (InterfaceFacts& i : facts.interfaces) {
        if (i.name == entry->ifa_name) found = &i;
      }
      if (!found) {
        facts.interfaces.emplace_back();
        found = &facts.interfaces.back();
        found->name = entry->ifa_name;
      }
      const unsigned flags = entry->ifa_flags;
      found->loopback = flags & IFF_LOOPBACK;
      found->carrier = (flags & IFF_UP) && (flags & IFF_RUNNING);
      const sockaddr* address = entry->ifa_addr;
      if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) {
        continue;
      }
      AddOnce(found->addresses, AddressText(address));
      if (!LinkLocalOrLoopback(address)) found->routable_address = true;
    }
    freeifaddrs(list);
  }
  Ipv4Gateways(facts.gateways);
  Ipv6Gateways(facts.gateways);
  facts.nameservers = NameServersOf(ReadWhole("/etc/resolv.conf"));
  return facts;
}
