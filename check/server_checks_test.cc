#include "check/server_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A value that cannot work fails on every try, with its reason each time, and one line on
// standard error for the run, which never shows a password.
TEST(TargetChecksTest, AValueThatCannotWorkFailsEveryTimeAndIsSaidOnce) {
  TargetChecks checks;
  HostPort host_port;
  HttpUrl url;
  std::string why;
  Reason reason = Reason::kDnsFailure;
  ::testing::internal::CaptureStderr();
  for (int tick = 0; tick < 2; ++tick) {
    why.clear();
    EXPECT_FALSE(checks.ConnectTarget("server", host_port, why));
    EXPECT_FALSE(why.empty());
    why.clear();
    EXPECT_FALSE(checks.UrlTarget("https://kiosk:s3cret@portal example/", url, why, reason));
    EXPECT_EQ(why, "blanks or control characters in the URL");
    EXPECT_EQ(reason, Reason::kNone);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "uplinker: General/ConnectHost \"server\" cannot work: no port: expected host:port\n"
            "uplinker: General/CheckURL \"https://kiosk:***@portal example/\" cannot work: "
            "blanks or control characters in the URL\n");
  EXPECT_TRUE(checks.ConnectTarget("[fd00::1]:3389", host_port, why));
  EXPECT_EQ(host_port.port, 3389);
}

// Wanted statuses that are no list fail every URL target as http-status, whatever the URL;
// a list, and then none again, go to the probes.
TEST(TargetChecksTest, TheWantedStatuses) {
  TargetChecks checks;
  HttpUrl url;
  std::string why;
  Reason reason = Reason::kNone;
  checks.SetWantedStatus("204,abc");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(checks.UrlTarget("http://h/", url, why, reason));
  EXPECT_EQ(reason, Reason::kHttpStatus);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("General/CheckURLStatus \"204,abc\""),
            std::string::npos);
  EXPECT_TRUE(checks.accepted().empty());
  checks.SetWantedStatus("200, 204");
  EXPECT_TRUE(checks.UrlTarget("http://h/", url, why, reason));
  EXPECT_EQ(checks.accepted(), (std::vector<int>{200, 204}));
  checks.SetWantedStatus("");
  EXPECT_TRUE(checks.UrlTarget("http://h/", url, why, reason));
  EXPECT_TRUE(checks.accepted().empty());
}

}  // namespace
