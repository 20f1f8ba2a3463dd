#include "check/interface_facts.h"

#include <gtest/gtest.h>

namespace {

TEST(DisconnectedReasonTest, NamesTheFirstMissingStep) {
  const InterfaceFacts loopback{true, true, true, false};
  const InterfaceFacts unplugged{false, false, true, true};
  const InterfaceFacts link_only{false, true, false, false};
  const InterfaceFacts addressed{false, true, true, false};
  const InterfaceFacts complete{false, true, true, true};
  const struct {
    const char* what;
    std::vector<InterfaceFacts> interfaces;
    Reason reason;
  } cases[] = {
      {"nothing at all", {}, Reason::kNoInterface},
      {"loopback alone, however complete", {loopback}, Reason::kNoInterface},
      {"a cable unplugged (a stale address does not count)",
       {loopback, unplugged},
       Reason::kNoCarrier},
      {"a link without an address", {unplugged, link_only}, Reason::kNoAddress},
      {"an address without a gateway", {link_only, addressed}, Reason::kNoRoute},
      // The steps must meet on one interface: a gateway on an unplugged one is no route.
      {"the gateway on another interface", {unplugged, addressed}, Reason::kNoRoute},
      {"one interface has it all", {unplugged, complete}, Reason::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisconnectedReason(c.interfaces), c.reason) << c.what;
  }
}

}  // namespace
