// Which of the computer's addresses the address stage compares with its prefix. Plain logic;
// the address lists come from the platform's probes.
#ifndef UPLINKER_CHECK_LOCAL_ADDRESS_H_
#define UPLINKER_CHECK_LOCAL_ADDRESS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "check/probes.h"

// A prefix that holds a ':' is matched against the computer's IPv6 addresses; any other
// against its IPv4 address.
bool WantsIpv6Address(const std::string& prefix);

// True for a unicast IPv6 address that reaches beyond its own link (global scope, unique
// local addresses included): not unspecified, loopback, link-local, site-local, multicast,
// or an IPv4-mapped or IPv4-compatible form. |address| is 16 bytes in network order.
bool IsGlobalIpv6(const uint8_t* address);

// The address the prefix test sees: the first of |candidates| (in the order the computer
// prefers them, the default route's source first) whose text begins with |prefix|, byte for
// byte; the first candidate when none does; empty when there is none.
std::string AddressForPrefix(const std::vector<std::string>& candidates, const std::string& prefix);

// The address stage's answer for an IPv6 prefix: the candidates are |route_source| (the
// default route's source; empty when there is none) and then |global| (the other global
// addresses in the system's order, the source among them or not); a pass with the address
// AddressForPrefix picks, or no-address when there is no candidate.
ProbeResult Ipv6AddressAnswer(const std::string& route_source,
                              const std::vector<std::string>& global, const std::string& prefix);

#endif  // UPLINKER_CHECK_LOCAL_ADDRESS_H_
