/*
 * Checks the portal window's rules without opening a window or reading the real environment. Each
 * test drives one function, mostly through a table of inputs and expected results, and the
 * expectations do not stop at a failure, so one run shows all the rows that are wrong. The last
 * test is a sequence instead: its buffer carries over from one call to the next.
 */
#include "ui/portal_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// The refused rows include near misses: "httpx" only begins like an allowed scheme, "http" has no
// colon, and the blob: URL has https: inside it but not before its first colon.
TEST(PortalWindowTest, OnlyWebDocumentsLoad) {
  const struct {
    const char* url;
    bool loads;
  } cases[] = {
      {"http://portal.example/login", true},
      {"https://portal.example/login?next=%2F", true},
      {"HTTPS://PORTAL.EXAMPLE/", true},
      {"about:blank", true},
      {"ABOUT:BLANK", true},
      {"file:///etc/passwd", false},
      {"FILE:///etc/passwd", false},
      {"data:text/html,<p>hi</p>", false},
      {"javascript:alert(1)", false},
      {"blob:https://portal.example/0d9a-11", false},
      {"about:srcdoc", false},
      {"about:blank#x", false},
      {"about:config", false},
      {"ftp://portal.example/", false},
      {"webkit://gpu", false},
      {"httpx://portal.example/", false},
      {"http", false},
      {"/etc/passwd", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(PortalMayLoad(c.url), c.loads) << c.url;
}

TEST(PortalWindowTest, AttachmentsAreToldFromPagesShownInline) {
  for (const char* saved : {"attachment", "Attachment; filename=\"x.bin\"", "  ATTACHMENT  ;x"}) {
    EXPECT_TRUE(IsAttachment(saved)) << saved;
  }
  // The word in a parameter, or as the beginning of a longer type, must not count: the part before
  // the ';' has to equal "attachment" as a whole.
  for (const char* shown : {"", "inline", "inline; filename=attachment.txt", "attachments"}) {
    EXPECT_FALSE(IsAttachment(shown)) << shown;
  }
}

TEST(PortalWindowTest, TheTitleNamesTheHost) {
  EXPECT_EQ(PortalWindowTitle("portal.example"), "Network login: portal.example");
}

// Rows that expect custom to be false expect every other field empty as well. That covers no_proxy
// set alone, whose entry must not come through in ignore.
TEST(PortalWindowTest, ProxiesComeFromTheUrlChecksVariables) {
  using Env = std::map<std::string, std::string>;
  const struct {
    const char* name;
    Env env;
    bool custom;
    std::string http, https, all;
    std::vector<std::string> ignore;
  } cases[] = {
      {"none set", {}, false, "", "", "", {}},
      {"capital HTTP_PROXY is not read", {{"HTTP_PROXY", "http://cgi:1"}}, false, "", "", "", {}},
      {"empty values are unset", {{"http_proxy", ""}, {"all_proxy", ""}}, false, "", "", "", {}},
      {"http only, host:port made a URI",
       {{"http_proxy", "proxy.lan:3128"}},
       true,
       "http://proxy.lan:3128",
       "",
       "",
       {}},
      {"https in capitals, lower case first",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:2"}},
       true,
       "",
       "http://lower:2",
       "",
       {}},
      {"HTTPS_PROXY alone",
       {{"HTTPS_PROXY", "http://upper:1"}},
       true,
       "",
       "http://upper:1",
       "",
       {}},
      {"all_proxy for every scheme",
       {{"ALL_PROXY", "socks5://s:1080"}},
       true,
       "",
       "",
       "socks5://s:1080",
       {}},
      {"no_proxy entries trimmed",
       {{"https_proxy", "http://p:8080"}, {"no_proxy", " localhost, .lan ,,10.0.0.0/8 "}},
       true,
       "",
       "http://p:8080",
       "",
       {"localhost", ".lan", "10.0.0.0/8"}},
      {"NO_PROXY when no_proxy is unset",
       {{"http_proxy", "http://p:8080"}, {"NO_PROXY", "portal.lan"}},
       true,
       "http://p:8080",
       "",
       "",
       {"portal.lan"}},
      {"no_proxy * goes direct",
       {{"http_proxy", "http://p:8080"}, {"no_proxy", "*"}},
       false,
       "",
       "",
       "",
       {}},
      {"no_proxy alone sets nothing", {{"no_proxy", "portal.lan"}}, false, "", "", "", {}},
  };
  for (const auto& c : cases) {
    // Puts the row's name into the message of whichever of the five expectations fails.
    SCOPED_TRACE(c.name);
    const PortalProxy proxy = PortalProxyFrom(c.env);
    EXPECT_EQ(proxy.custom, c.custom);
    EXPECT_EQ(proxy.http, c.http);
    EXPECT_EQ(proxy.https, c.https);
    EXPECT_EQ(proxy.all, c.all);
    EXPECT_EQ(proxy.ignore, c.ignore);
  }
}

// 948 x 748 is the smallest area that holds the full size, as 948 - 48 = 900 and 748 - 48 = 700;
// one pixel less each way gives 899 x 699. Width and height are fitted separately: in the last row
// -5 counts as unknown and gives 900, while 768 leaves room for the full 700.
TEST(PortalWindowTest, TheWindowFitsTheScreen) {
  const struct {
    int area_width, area_height, width, height;
  } cases[] = {
      {1920, 1080, 900, 700}, {948, 748, 900, 700}, {947, 747, 899, 699}, {800, 600, 752, 552},
      {40, 30, 1, 1},         {0, 0, 900, 700},     {-5, 768, 900, 700},
  };
  for (const auto& c : cases) {
    const PortalSize size = PortalWindowSize(c.area_width, c.area_height);
    EXPECT_EQ(size.width, c.width) << c.area_width;
    EXPECT_EQ(size.height, c.height) << c.area_height;
  }
}

// The notes come from another process: only whole lines count, each load once.
TEST(PortalWindowTest, LoadsAreCountedFromWholeLines) {
  // Three whole lines and a part of one: two are loads, "shown 7" is dropped without being
  // counted, and "load" has no newline yet.
  std::string notes = std::string(kPortalLoadedNote) + "shown 7\n" + kPortalLoadedNote + "load";
  EXPECT_EQ(TakePortalLoads(notes), 2);
  EXPECT_EQ(notes, "load");
  // A call that finds no whole line must leave the part line alone, or the next piece could not
  // complete it.
  EXPECT_EQ(TakePortalLoads(notes), 0);
  // Joins the kept "load" to make one whole note, as when a read ends in the middle of a line.
  notes += "ed\n";
  EXPECT_EQ(TakePortalLoads(notes), 1);
  EXPECT_EQ(notes, "");
  // A trailing blank, capitals and a leading letter each spoil the match, yet the lines are still
  // taken out of the buffer.
  notes = "loaded \nLOADED\nxloaded\n";
  EXPECT_EQ(TakePortalLoads(notes), 0);
  EXPECT_EQ(notes, "");
}

}  // namespace
