/*
 * Checks both functions on input built by hand, so no result depends on the machine's own network.
 * The reason cases run from no interface at all to a missing route, and the resolver texts mix
 * lines that count with near misses.
 */
#include "check/network_facts.h"

#include <gtest/gtest.h>

namespace {

InterfaceFacts Interface(const char* name, bool carrier, bool routable, bool loopback = false) {
  InterfaceFacts i;
  i.name = name;
  i.carrier = carrier;
  i.routable_address = routable;
  i.loopback = loopback;
  return i;
}

TEST(ConnectedReasonTest, TheFirstMissingStepIsTheReason) {
  // Its carrier is up, so counting loopback by mistake would turn the expected kNoInterface into
  // kNoAddress.
  const InterfaceFacts lo = Interface("lo", true, false, true);
  const struct {
    const char* name;
    std::vector<InterfaceFacts> interfaces;
    Reason reason;
  } cases[] = {
      {"nothing at all", {}, Reason::kNoInterface},
      {"only loopback", {lo}, Reason::kNoInterface},
      {"no link", {lo, Interface("eth0", false, true)}, Reason::kNoCarrier},
      {"a link, no routable address", {lo, Interface("eth0", true, false)}, Reason::kNoAddress},
      // The address of a link-less interface does not count.
      {"the address is on the other one",
       {Interface("eth0", true, false), Interface("wlan0", false, true)},
       Reason::kNoAddress},
      {"an address, no route",
       {Interface("eth0", false, false), Interface("wlan0", true, true)},
       Reason::kNoRoute},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NetworkFacts facts;
    facts.interfaces = c.interfaces;
    EXPECT_EQ(ConnectedReason(facts), c.reason);
  }
}

TEST(NameServersOfTest, ReadsNameserverLinesOnly) {
  // The fourth line combines a tab, a trailing comment and a carriage return; the last has leading
  // blanks and no newline.
  EXPECT_EQ(NameServersOf("# nameserver 10.0.0.9\n"
                          "search example.org\n"
                          "nameserver 10.0.0.1\n"
                          "nameserver\t2001:db8::53 ; comment\r\n"
                          "nameservers 10.0.0.2\n"
                          "  nameserver 10.0.0.3"),
            (std::vector<std::string>{"10.0.0.1", "2001:db8::53", "10.0.0.3"}));
  // A keyword without a value adds no entry, not an empty one.
  EXPECT_TRUE(NameServersOf("options timeout:1\nnameserver\n").empty());
}

}  // namespace
