#include "check/local_address.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Words = std::array<uint16_t, 8>;

bool Global(const Words& words) {
  uint8_t address[16];
  for (size_t i = 0; i < words.size(); ++i) {
    address[2 * i] = static_cast<uint8_t>(words[i] >> 8);
    address[2 * i + 1] = static_cast<uint8_t>(words[i]);
  }
  return IsGlobalIpv6(address);
}

TEST(LocalAddressTest, OnlyAddressesBeyondTheLinkCount) {
  const Words global[] = {
      {0x2001, 0xdb8, 0, 0, 0, 0, 0, 2},          // 2001:db8::2
      {0xfd78, 0, 0, 0, 0, 0, 0, 2},              // fd78::2, unique local
      {0xfc00, 0, 0, 0, 0, 0, 0, 1},              // fc00::1
      {0x64, 0xff9b, 0, 0, 0, 0, 0xc000, 0x201},  // 64:ff9b::192.0.2.1, NAT64
      {0, 0, 0, 0, 1, 0, 0, 1},                   // ::1:0:0:1
      {0, 0, 0, 0, 0xffff, 1, 0, 0},              // not the mapped form: ffff is word 5 there
  };
  for (const Words& words : global) EXPECT_TRUE(Global(words)) << words[0] << ":" << words[1];
  const Words local[] = {
      {0, 0, 0, 0, 0, 0, 0, 0},                // ::
      {0, 0, 0, 0, 0, 0, 0, 1},                // ::1
      {0xfe80, 0, 0, 0, 0, 0, 0, 1},           // link-local
      {0xfebf, 0, 0, 0, 0, 0, 0, 1},           // the end of fe80::/10
      {0xfec0, 0, 0, 0, 0, 0, 0, 1},           // site-local
      {0xff02, 0, 0, 0, 0, 0, 0, 1},           // multicast
      {0xff0e, 0, 0, 0, 0, 0, 0, 1},           // global multicast is no address of ours
      {0, 0, 0, 0, 0, 0xffff, 0xc000, 0x201},  // ::ffff:192.0.2.1
      {0, 0, 0, 0, 0, 0, 0xc000, 0x201},       // ::192.0.2.1
  };
  for (const Words& words : local) EXPECT_FALSE(Global(words)) << words[0] << ":" << words[7];
}

TEST(LocalAddressTest, PrefixPicksTheFirstMatchingAddressElseTheFirst) {
  const std::vector<std::string> addresses = {"2001:db8:1::5", "fd78::2", "fd78::3"};
  EXPECT_EQ(AddressForPrefix(addresses, "fd78:"), "fd78::2");
  EXPECT_EQ(AddressForPrefix(addresses, "2001:db8:"), "2001:db8:1::5");
  EXPECT_EQ(AddressForPrefix(addresses, "fd79:"), "2001:db8:1::5") << "none matches";
  // A text prefix as for IPv4, in the addresses' usual form: lower case, zeros compressed.
  EXPECT_EQ(AddressForPrefix(addresses, "FD78:"), "2001:db8:1::5");
  EXPECT_EQ(AddressForPrefix({}, "fd78:"), "");

  EXPECT_TRUE(WantsIpv6Address("fd78:"));
  EXPECT_TRUE(WantsIpv6Address("::"));
  EXPECT_FALSE(WantsIpv6Address("192.168."));
  EXPECT_FALSE(WantsIpv6Address(" "));
}

// The default route's source comes first and is not listed twice; with no address at all
// the stage fails as no-address.
TEST(LocalAddressTest, TheIpv6AnswerPrefersTheRoutesSource) {
  const std::vector<std::string> global = {"fd78::2", "2001:db8:1::5"};
  const struct {
    const char* source;
    const char* prefix;
    const char* address;
  } cases[] = {
      {"2001:db8:1::5", "", "2001:db8:1::5"},
      {"2001:db8:1::5", "fd78:", "fd78::2"},
      {"", "", "fd78::2"},
      {"", "2001:", "2001:db8:1::5"},
  };
  for (const auto& c : cases) {
    const ProbeResult answer = Ipv6AddressAnswer(c.source, global, c.prefix);
    EXPECT_TRUE(answer.Passed());
    EXPECT_EQ(answer.detail, c.address) << c.source << " " << c.prefix;
  }
  const ProbeResult none = Ipv6AddressAnswer("", {}, "fd78:");
  EXPECT_FALSE(none.Passed());
  EXPECT_EQ(none.reason, Reason::kNoAddress);
}

}  // namespace
