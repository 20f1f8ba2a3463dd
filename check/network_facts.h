// What the network looks like from here: the interfaces with their link and addresses, the
// default gateways and the name servers. The connected stage explains its failure from
// these facts, and the report lists them. The facts are read afresh for each use and never
// cached.
#ifndef UPLINKER_CHECK_NETWORK_FACTS_H_
#define UPLINKER_CHECK_NETWORK_FACTS_H_

#include <string>
#include <vector>

#include "check/reasons.h"

struct InterfaceFacts {
  std::string name;
  bool loopback = false;
  // Up, with a link (a cable, a joined wireless network, a veth whose peer is up).
  bool carrier = false;
  // Every address, IPv4 and IPv6, as numeric text; link-local IPv6 ones carry no scope.
  std::vector<std::string> addresses;
  // One of |addresses| is neither link-local (169.254/16, fe80::/10) nor loopback.
  bool routable_address = false;
};

struct NetworkFacts {
  // In the order the system lists them; loopback included (the report leaves it out).
  std::vector<InterfaceFacts> interfaces;
  // The next hop of each default route of the main table, IPv4 first, as numeric text;
  // a default route without a next hop (a point-to-point link) adds none.
  std::vector<std::string> gateways;
  // The name servers the resolver is configured with, in its order.
  std::vector<std::string> nameservers;
};

// Why the connected state fails, from |facts|: no interface but loopback, then none with a
// link, then none of those with a routable address, and otherwise no default route (through
// an interface with a link).
Reason ConnectedReason(const NetworkFacts& facts);

// The "nameserver" lines of a resolv.conf text, in order ('#' and ';' start comments).
std::vector<std::string> NameServersOf(const std::string& resolv_conf);

// The facts of the running system (network_facts-linux.cc).
NetworkFacts ReadNetworkFacts();

#endif  // UPLINKER_CHECK_NETWORK_FACTS_H_
