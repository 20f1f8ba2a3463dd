/*
 * Drives ParseHostPort through two tables, one of texts it takes with the expected parts and one
 * of texts it refuses with a piece of the expected reason. Each row gets a fresh HostPort and runs
 * under a trace of its text, so a failure names the row.
 */
#include "check/tcp_connect.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseHostPortTest, Accepts) {
  const struct {
    const char* text;
    const char* host;
    int port;
    bool literal6;
  } cases[] = {
      {"server:3389", "server", 3389, false},
      {"10.0.0.1:1", "10.0.0.1", 1, false},
      {"[fd00::1]:3389", "fd00::1", 3389, true},
      {"[::1]:65535", "::1", 65535, true},
      {"[fe80::1%eth0]:22", "fe80::1%eth0", 22, true},
      {"Host.Example.:080", "Host.Example.", 80, false},  // passed on as written
      {" host:80", " host", 80, false},                   // no trimming: the look-up decides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HostPort out;
    std::string why;
    // ASSERT leaves the whole test at the first refused row, since the parts of a refused text are
    // unspecified and not worth comparing.
    ASSERT_TRUE(ParseHostPort(c.text, out, why)) << why;
    EXPECT_EQ(out.host, c.host);
    EXPECT_EQ(out.port, c.port);
    EXPECT_EQ(out.literal6, c.literal6);
  }
}

TEST(ParseHostPortTest, RefusesWithAReason) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"", "no port"},
      {"server", "no port"},
      {"server:", "no port after"},
      {":80", "no host"},
      {"server:0", "out of range"},
      {"server:65536", "out of range"},
      {"server:99999999999999999999", "out of range"},
      {"server:-1", "not a decimal"},
      {"server:+80", "not a decimal"},
      {"server:80 ", "not a decimal"},
      {"server:http", "not a decimal"},
      {"fd00::1:3389", "needs brackets"},
      {"[fd00::1]", "no port"},  // the last colon is inside the brackets
      {"[fd00::1:3389", "closed and not empty"},
      {"[]:80", "closed and not empty"},
      {"[fd00::1]x:80", "closed and not empty"},
      {"[[::1]]:80", "brackets inside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HostPort out;
    std::string why;
    EXPECT_FALSE(ParseHostPort(c.text, out, why));
    // Matching a fragment leaves the rest of the wording free to change but still tells which test
    // refused the text: "[]:80" must fail on its brackets, not as "no host".
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

}  // namespace
