#include "check/server_checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct FakeTcp : TcpConnectProbe {
  std::vector<std::string>* calls;
  bool CanConnect(const std::string& host_port) override {
    calls->push_back(host_port);
    return true;
  }
};

// Sends every request whose path ends in "/start" to another host; answers 204 to the rest.
struct FakeHttp : HttpClient {
  std::vector<std::string>* calls;
  HttpAnswer Get(const std::string& url, int) override {
    calls->push_back(url);
    HttpAnswer answer;
    answer.answered = true;
    const bool start = url.size() >= 6 && url.compare(url.size() - 6, 6, "/start") == 0;
    answer.status = start ? 302 : 204;
    if (answer.status == 302) answer.location = "http://portal.example/login";
    return answer;
  }
};

class ServerChecksTest : public ::testing::Test {
 protected:
  ServerChecksTest() {
    auto tcp = std::make_unique<FakeTcp>();
    tcp->calls = &calls;
    auto http = std::make_unique<FakeHttp>();
    http->calls = &calls;
    checks = std::make_unique<ServerChecks>(std::move(tcp), std::move(http));
  }
  std::vector<std::string> calls;
  std::unique_ptr<ServerChecks> checks;
};

// A malformed value never reaches the system, fails on every try and says why each time.
TEST_F(ServerChecksTest, AMalformedValueFailsWithItsReasonAndReachesNothing) {
  std::string redirected_to;
  for (int tick = 0; tick < 2; ++tick) {
    EXPECT_FALSE(checks->CanConnect("server"));
    EXPECT_FALSE(checks->failure_reason().empty());
    EXPECT_FALSE(checks->CanFetch("ftp://server/", redirected_to));
    EXPECT_FALSE(checks->failure_reason().empty());
  }
  EXPECT_TRUE(calls.empty());
}

// The one line on standard error names the value, but never a password in it.
TEST_F(ServerChecksTest, AMalformedURLsLineHidesItsPassword) {
  std::string redirected_to;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(checks->CanFetch("https://kiosk:s3cret@portal example/", redirected_to));
  EXPECT_FALSE(checks->CanFetch("https://kiosk:s3cret@portal example/", redirected_to));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "uplinker: General/CheckURL \"https://kiosk:***@portal example/\" cannot work: "
            "blanks or control characters in the URL\n");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ServerChecksTest, AForeignRedirectIsTheReasonUntilAPassClearsIt) {
  std::string redirected_to;
  EXPECT_FALSE(checks->CanFetch("http://start.example/start", redirected_to));
  EXPECT_EQ(redirected_to, "portal.example");
  EXPECT_EQ(checks->failure_reason(), "redirected to portal.example");
  redirected_to.clear();
  EXPECT_TRUE(checks->CanFetch("http://start.example/ok", redirected_to));
  EXPECT_EQ(checks->failure_reason(), "");
  EXPECT_TRUE(checks->CanConnect("[fd00::1]:3389"));
  EXPECT_EQ(calls, (std::vector<std::string>{"http://start.example/start",
                                             "http://start.example/ok", "[fd00::1]:3389"}));
}

}  // namespace
