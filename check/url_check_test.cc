#include "check/url_check.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

TEST(ParseHttpUrlTest, TakesHttpAndHttpsOnly) {
  const struct {
    const char* url;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
  } cases[] = {
      {"http://portal.example/generate_204", true, "http", "portal.example", 0},
      {"HTTPS://Intranet:8443", true, "https", "Intranet", 8443},
      {"http://user:pw@host:81/x?y#z", true, "http", "host", 81},
      {"https://[fd00::1]:443/", true, "https", "fd00::1", 443},
      {"http://host:/", true, "http", "host", 0},
      {"http://host?q", true, "http", "host", 0},
      {"ftp://host/", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"host/path", false, "", "", 0},
      {"http:host", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http:///path", false, "", "", 0},
      {"http://user@/", false, "", "", 0},
      {"http://host:0/", false, "", "", 0},
      {"http://host:65536/", false, "", "", 0},
      {"http://host:8o/", false, "", "", 0},
      {"http://[fd00::1/", false, "", "", 0},
      {"http://[fd00::1]x/", false, "", "", 0},
      {"http://ho st/", false, "", "", 0},
      {" http://host/", false, "", "", 0},
      {"http://host/\n", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpUrl out;
    std::string why;
    EXPECT_EQ(ParseHttpUrl(c.url, out, why), c.ok) << why;
    // The parser fills the parts only on success, so a refused row checks just that a reason was
    // given.
    if (!c.ok) {
      EXPECT_FALSE(why.empty());
      continue;
    }
    EXPECT_EQ(out.scheme, c.scheme);
    EXPECT_EQ(out.host, c.host);
    EXPECT_EQ(out.port, c.port);
  }
}

TEST(UrlForDisplayTest, APasswordIsNeverShown) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://kiosk:s3cret@portal.example/start", "https://kiosk:***@portal.example/start"},
      {"http://kiosk:s3cret@[fd00::1]:8080?q", "http://kiosk:***@[fd00::1]:8080?q"},
      // The last '@' of the authority ends the user information; a password may hold '@'.
      {"https://kiosk:p@ss@portal.example/", "https://kiosk:***@portal.example/"},
      {"https://:s3cret@portal.example/", "https://:***@portal.example/"},
      {"http://u:p:q@h:8080", "http://u:***@h:8080"},
      // Malformed ones too: a slash short, no scheme, blanks in the value.
      {"http:/kiosk:s3cret@portal.example/", "http:/kiosk:***@portal.example/"},
      {"kiosk:s3cret@portal.example", "kiosk:***@portal.example"},
      {"http:kiosk:s3cret@portal.example", "http:***@portal.example"},
      {"https://kiosk:s 3cret@portal example/", "https://kiosk:***@portal example/"},
      // Nothing to hide: a user without a password, an '@' in the path, query or fragment.
      {"https://kiosk@portal.example/", "https://kiosk@portal.example/"},
      {"https://portal.example/@kiosk:x", "https://portal.example/@kiosk:x"},
      {"https://portal.example:8443?who=a:b@c", "https://portal.example:8443?who=a:b@c"},
      {"https://portal.example#a:b@c", "https://portal.example#a:b@c"},
      {"https://", "https://"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlForDisplay(c.url), c.shown) << c.url;
}

TEST(ResolveReferenceTest, Table) {
  // The base has a port, a nested path, a query and a fragment, so each row shows which of them
  // survive: "d" replaces "c?q=1#f" and keeps "/a/b/", while "#g" keeps the query too.
  const char base[] = "http://h.example:8080/a/b/c?q=1#f";
  const struct {
    const char* reference;
    const char* resolved;
  } cases[] = {
      {"https://h.example/login", "https://h.example/login"},
      {"//other.example/x", "http://other.example/x"},
      {"/root", "http://h.example:8080/root"},
      {"d", "http://h.example:8080/a/b/d"},
      {"../d", "http://h.example:8080/a/b/../d"},
      {"?p=2", "http://h.example:8080/a/b/c?p=2"},
      {"#g", "http://h.example:8080/a/b/c?q=1#g"},
      {"", "http://h.example:8080/a/b/c?q=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    EXPECT_EQ(ResolveReference(base, c.reference), c.resolved);
  }
  // With no path in the base, the directory falls back to "/", which keeps "x" from running into
  // the host.
  EXPECT_EQ(ResolveReference("http://h", "x"), "http://h/x");
  // Here the question mark ends the authority, so the query must not end up in the origin.
  EXPECT_EQ(ResolveReference("http://h?q", "/x"), "http://h/x");
}

// Answers by URL; every request costs |cost_ms| of the fake clock.
struct FakeClient : HttpClient {
  std::map<std::string, HttpAnswer> answers;
  std::vector<std::string> requests;
  std::vector<int> timeouts;
  // The deadline is the first reading plus the budget, so it starts out as 4000; only differences
  // between readings matter.
  int64_t now = 1000;
  int cost_ms = 10;

  // The timeout is recorded but not enforced: an answer comes back even when cost_ms is larger.
  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    requests.push_back(url);
    timeouts.push_back(timeout_ms);
    // The clock moves whether or not there is an answer, and before the caller can read it again.
    now += cost_ms;
    const auto found = answers.find(url);
    return found == answers.end() ? HttpAnswer{} : found->second;
  }
};

// Builds an answer that did come back; the default location stands for an answer without one.
HttpAnswer Status(int status, const char* location = "") {
  HttpAnswer a;
  a.answered = true;
  a.status = status;
  a.location = location;
  return a;
}

TEST(CheckUrlTest, RedirectRule) {
  const struct {
    const char* name;
    std::map<std::string, HttpAnswer> answers;
    bool passed;
    const char* redirected_to;
    // Counts every Get, the first one included, so five redirects followed make six requests.
    size_t requests;
  } cases[] = {
      {"204", {{"http://h/", Status(204)}}, true, "", 1},
      {"200", {{"http://h/", Status(200)}}, true, "", 1},
      {"299", {{"http://h/", Status(299)}}, true, "", 1},
      {"500", {{"http://h/", Status(500)}}, false, "", 1},
      {"404", {{"http://h/", Status(404)}}, false, "", 1},
      {"199", {{"http://h/", Status(199)}}, false, "", 1},
      {"no answer", {}, false, "", 1},
      {"3xx without Location", {{"http://h/", Status(302)}}, false, "", 1},
      {"same host, relative",
       {{"http://h/", Status(302, "/ok")}, {"http://h/ok", Status(200)}},
       true,
       "",
       2},
      {"upgrade to https on the same host, another port, other case",
       {{"http://h/", Status(301, "https://H:8443/")}, {"https://H:8443/", Status(204)}},
       true,
       "",
       2},
      {"other host",
       {{"http://h/", Status(302, "http://portal.example/login")}},
       false,
       "portal.example",
       1},
      {"other host after a same-host hop",
       {{"http://h/", Status(307, "/a")}, {"http://h/a", Status(302, "//login.example/")}},
       false,
       "login.example",
       2},
      {"to another scheme", {{"http://h/", Status(302, "ftp://h/")}}, false, "", 1},
      {"five redirects",
       {{"http://h/", Status(302, "/1")},
        {"http://h/1", Status(302, "/2")},
        {"http://h/2", Status(302, "/3")},
        {"http://h/3", Status(302, "/4")},
        {"http://h/4", Status(302, "/5")},
        {"http://h/5", Status(200)}},
       true,
       "",
       6},
      {"six redirects",
       {{"http://h/", Status(302, "/1")},
        {"http://h/1", Status(302, "/2")},
        {"http://h/2", Status(302, "/3")},
        {"http://h/3", Status(302, "/4")},
        {"http://h/4", Status(302, "/5")},
        {"http://h/5", Status(302, "/6")},
        {"http://h/6", Status(200)}},
       false,
       "",
       6},
      {"a loop", {{"http://h/", Status(302, "http://h/")}}, false, "", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    client.answers = c.answers;
    // The lambda reads the client's clock by reference, so the check sees the time that Get adds.
    const UrlCheckResult result = CheckUrl(client, "http://h/", [&] { return client.now; });
    EXPECT_EQ(result.passed, c.passed) << result.why;
    // Stays empty for the ftp target as well, although its host is the same: the scheme is refused
    // before hosts are compared.
    EXPECT_EQ(result.redirected_to, c.redirected_to);
    // Shows where the check stopped. A refused target adds no request, and both "six redirects"
    // and "a loop" end at 6, so "/6" is never fetched although it would answer 200.
    EXPECT_EQ(client.requests.size(), c.requests);
    if (!result.passed) {
      EXPECT_FALSE(result.why.empty());
    }
  }
}

// What a failure says, with and without a wanted status: a same-host redirect to a log-in
// page that answers 200 passes "any 2xx" but is a portal when 204 is wanted.
TEST(CheckUrlTest, ReasonsAndWantedStatus) {
  HttpAnswer refused;
  refused.error = "Connection refused";
  refused.reason = Reason::kTcpRefused;
  const std::map<std::string, HttpAnswer> portal = {{"http://h/", Status(302, "/login")},
                                                    {"http://h/login", Status(200)}};
  const struct {
    const char* name;
    std::map<std::string, HttpAnswer> answers;
    std::vector<int> accepted;
    bool passed;
    Reason reason;
    const char* why;
    // The portal's page, which the log-in window would open.
    const char* page = "";
  } cases[] = {
      {"same-host portal, any 2xx", portal, {}, true, Reason::kNone, ""},
      {"same-host portal, 204 wanted",
       portal,
       {204},
       false,
       Reason::kPortal,
       "http://h/login",
       "http://h/login"},
      {"204 wanted and given", {{"http://h/", Status(204)}}, {204}, true, Reason::kNone, ""},
      {"a portal answering in place: 200 without a redirect, 204 wanted",
       {{"http://h/", Status(200)}},
       {204},
       false,
       Reason::kPortal,
       "http://h/",
       "http://h/"},
      {"one of a list", {{"http://h/", Status(200)}}, {204, 200}, true, Reason::kNone, ""},
      {"404", {{"http://h/", Status(404)}}, {}, false, Reason::kHttpStatus, "status 404"},
      {"404 with 204 wanted",
       {{"http://h/", Status(404)}},
       {204},
       false,
       Reason::kHttpStatus,
       "status 404"},
      {"407", {{"http://h/", Status(407)}}, {}, false, Reason::kProxyAuth, "status 407"},
      {"other host",
       {{"http://h/", Status(302, "http://p/login?x=1")}},
       {},
       false,
       Reason::kPortal,
       "p",
       "http://p/login?x=1"},
      {"the client's reason",
       {{"http://h/", refused}},
       {},
       false,
       Reason::kTcpRefused,
       "Connection refused"},
      {"no reason from the client", {}, {}, false, Reason::kHttpTimeout, "no answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    client.answers = c.answers;
    const UrlCheckResult result = CheckUrl(
        client, "http://h/", [&] { return client.now; }, c.accepted);
    EXPECT_EQ(result.passed, c.passed);
    EXPECT_EQ(result.reason, c.reason);
    if (!c.passed) {
      EXPECT_EQ(result.why, c.why);
    }
    EXPECT_EQ(result.page, c.page);
  }
}

TEST(ParseStatusListTest, Table) {
  const struct {
    const char* text;
    bool ok;
    std::vector<int> statuses;
  } cases[] = {
      {"", true, {}},
      {"  ", true, {}},
      {"204", true, {204}},
      {" 200 , 204 ", true, {200, 204}},
      {"2xx", false, {}},
      {"204,", false, {}},
      {"99", false, {}},
      {"600", false, {}},
      {"1000000000204", false, {}},
      {"-204", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int> out;
    std::string why;
    EXPECT_EQ(ParseStatusList(c.text, out, why), c.ok);
    if (c.ok) {
      EXPECT_EQ(out, c.statuses);
    } else {
      EXPECT_FALSE(why.empty());
    }
  }
}

TEST(CheckUrlTest, MalformedUrlSendsNothing) {
  // "h:80" reads as the scheme "h" followed by "80", so it is refused for its scheme and not taken
  // as a host with a port.
  for (const char* url : {"", "ftp://h/", "http://h:0/", "h:80"}) {
    SCOPED_TRACE(url);
    FakeClient client;
    const UrlCheckResult result = CheckUrl(client, url, [&] { return client.now; });
    EXPECT_FALSE(result.passed);
    EXPECT_FALSE(result.why.empty());
    EXPECT_TRUE(client.requests.empty());
  }
}

TEST(CheckUrlTest, RedirectsShareOneBudget) {
  FakeClient client;
  // Time left before each request: 3000, then 3000 - 1400 = 1600, then 1600 - 1400 = 200, then 200
  // - 1400 = -1200. The fourth request, which would have passed, is therefore not sent.
  client.cost_ms = 1400;
  client.answers = {{"http://h/", Status(302, "/a")},
                    {"http://h/a", Status(302, "/b")},
                    {"http://h/b", Status(302, "/c")},
                    {"http://h/c", Status(200)}};
  const UrlCheckResult result = CheckUrl(client, "http://h/", [&] { return client.now; });
  EXPECT_FALSE(result.passed);
  // Each request gets what is left of the 3000 ms; none starts once they are spent.
  EXPECT_EQ(client.timeouts, (std::vector<int>{3000, 1600, 200}));
}

// A request is never started with nothing left: the client library reads a time-out of 0
// as no time-out at all, and the check would then wait for as long as the server likes.
TEST(CheckUrlTest, NoRequestStartsWithTheBudgetSpent) {
  const struct {
    const char* name;
    int cost_ms;
    std::vector<int> timeouts;
  } cases[] = {
      {"1 ms left", 2999, {3000, 1}},
      {"exactly nothing left", 1500, {3000, 1500}},
      {"the first request spent it all", 3000, {3000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClient client;
    client.cost_ms = c.cost_ms;
    client.answers = {{"http://h/", Status(302, "/a")},
                      {"http://h/a", Status(302, "/b")},
                      {"http://h/b", Status(200)}};
    const UrlCheckResult result = CheckUrl(client, "http://h/", [&] { return client.now; });
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.why, "no answer in time");
    EXPECT_EQ(client.timeouts, c.timeouts);
  }
}

}  // namespace
