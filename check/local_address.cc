#include "check/local_address.h"

bool WantsIpv6Address(const std::string& prefix) {
  return prefix.find(':') != std::string::npos;
}

bool IsGlobalIpv6(const uint8_t* a) {
  if (a[0] == 0xff) return false;                           // multicast
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) return false;  // fe80::/10 link-local
  if (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) return false;  // fec0::/10 site-local
  for (int i = 0; i < 10; ++i) {
    if (a[i] != 0) return true;
  }
  // ::/80 followed by ffff (IPv4-mapped) or 0000 (unspecified, loopback, IPv4-compatible).
  return !((a[10] == 0xff && a[11] == 0xff) || (a[10] == 0 && a[11] == 0));
}

std::string AddressForPrefix(const std::vector<std::string>& candidates,
                             const std::string& prefix) {
  for (const std::string& address : candidates) {
    if (address.compare(0, prefix.size(), prefix) == 0) return address;
  }
  return candidates.empty() ? std::string() : candidates.front();
}

ProbeResult Ipv6AddressAnswer(const std::string& route_source,
                              const std::vector<std::string>& global, const std::string& prefix) {
  std::vector<std::string> candidates;
  if (!route_source.empty()) candidates.push_back(route_source);
  for (const std::string& address : global) {
    if (address != route_source) candidates.push_back(address);
  }
  if (candidates.empty()) {
    return ProbeResult(ProbeOutcome::kFailed, "no global IPv6 address", Reason::kNoAddress);
  }
  return ProbeResult(ProbeOutcome::kPassed, AddressForPrefix(candidates, prefix));
}
