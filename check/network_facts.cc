/*
 * Works out, from its arguments alone, the first thing missing between the interfaces and a route,
 * and picks the name servers out of resolver configuration text.
 */
#include "check/network_facts.h"

#include "base/ascii.h"

Reason ConnectedReason(const NetworkFacts& facts) {
  bool any = false;
  bool carrier = false;
  for (const InterfaceFacts& i : facts.interfaces) {
    if (i.loopback) continue;
    any = true;
    if (!i.carrier) continue;
    carrier = true;
    // One interface with both a link and a routable address settles it; facts.gateways is not
    // consulted.
    if (i.routable_address) return Reason::kNoRoute;
  }
  if (!any) return Reason::kNoInterface;
  return carrier ? Reason::kNoAddress : Reason::kNoCarrier;
}

std::vector<std::string> NameServersOf(const std::string& resolv_conf) {
  std::vector<std::string> servers;
  size_t start = 0;
  // After the last line start is one past the size, which ends the loop.
  while (start <= resolv_conf.size()) {
    size_t end = resolv_conf.find('\n', start);
    if (end == std::string::npos) end = resolv_conf.size();
    std::string line = resolv_conf.substr(start, end - start);
    start = end + 1;
    const size_t comment = line.find_first_of("#;");
    if (comment != std::string::npos) line.erase(comment);
    for (char& c : line) {
      if (c == '\t' || c == '\r') c = ' ';
    }
    line = std::string(Trim(line));
    static const std::string kKey = "nameserver ";
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    std::string value(Trim(std::string_view(line).substr(kKey.size())));
    value = value.substr(0, value.find(' '));
    if (!value.empty()) servers.push_back(value);
  }
  return servers;
}
