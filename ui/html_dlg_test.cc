/*
 * These tests check the message window's logic without a screen: the fake view turns each request
 * into a line of text, and the fake clock moves only when a test moves it. The fixture wires both
 * to one dialog and one set of settings; a test changes the settings, initialises the dialog, then
 * delivers timer ticks or clicks by hand and compares the recorded lines. The remaining tests need
 * no fixture: they compare the loading page, the URI conversion, the report scripts and the
 * navigation rule with literal expected values.
 */
#include "ui/html_dlg.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "ui/message_view.h"

namespace {

// Records every call as one line, so a test states the whole expected sequence.
class FakeView : public MessageView {
 public:
  void MakeTopmost() override { calls.push_back("topmost"); }
  void Resize(int w, int h) override {
    calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
  }
  void Move(int x, int y) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  void SetCaption(const std::string& caption) override { calls.push_back("caption " + caption); }
  void Navigate(const std::string& url) override { calls.push_back("navigate " + url); }
  // Only recorded: no timer runs, so a test makes each tick itself by calling OnTimer.
  void SetTimer(unsigned id, unsigned ms) override {
    calls.push_back("settimer " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillTimer(unsigned id) override { calls.push_back("killtimer " + std::to_string(id)); }
  // Nothing closes here, so a dialog still answers calls after it has ended, and a second end
  // would show up as a further line.
  void EndDialog(int result) override { calls.push_back("end " + std::to_string(result)); }
  void Retry() override { calls.push_back("retry"); }

  std::vector<std::string> calls;
};

class FakeClock : public Clock {
 public:
  // Counting the reads lets a test show that a path returned before it consulted the clock.
  long long Now() override {
    ++reads;
    return now;
  }
  long long now = 1700000000;
  int reads = 0;
};

class HtmlDlgTest : public ::testing::Test {
 protected:
  // The dialog is already constructed when this body runs. That works because it keeps a reference
  // to the settings and first reads them in OnInitDialog, so a test may change them up to that
  // call.
  HtmlDlgTest() {
    settings.Message.ErrorURL = "http://127.0.0.1/error.html";
    settings.Message.Title = "No network";
  }
  // Hands back the calls made during initialisation and empties the record, so that later
  // expectations see only what ticks and clicks add.
  std::vector<std::string> Init() {
    dlg.OnInitDialog();
    std::vector<std::string> calls = view.calls;
    view.calls.clear();
    return calls;
  }

  CAppSettings settings;
  FakeView view;
  FakeClock clock;
  // Declared last because it holds references to the three members above: it is built after them
  // and destroyed before them.
  CHtmlDlg dlg{settings, view, clock};
};

using Calls = std::vector<std::string>;

// Every other option is set to a value that would act, so going on past the empty URL would add
// lines to the record. The untouched clock and zero fields show that the return comes before the
// countdown is prepared.
TEST_F(HtmlDlgTest, EmptyErrorUrlEndsWith201AndDoesNothingElse) {
  settings.Message.ErrorURL.clear();
  settings.General.AlwaysOnTop = 1;
  settings.Message.Width = 400;
  settings.Message.Height = 300;
  settings.Message.Left = 10;
  settings.Message.Top = 20;
  settings.Message.Timer = 30;
  EXPECT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(view.calls, Calls{"end 201"});
  EXPECT_EQ(clock.reads, 0);
  EXPECT_EQ(dlg.m_spanCountdown, 0);
  EXPECT_EQ(dlg.m_timeStart, 0);
}

TEST_F(HtmlDlgTest, InitialisesInOrderWithEverythingConfigured) {
  settings.General.AlwaysOnTop = 1;
  settings.Message.Width = 640;
  settings.Message.Height = 480;
  settings.Message.Left = -5;  // negative counts as set
  settings.Message.Top = 7;
  settings.Message.Timer = 30;
  settings.Message.ErrorURL = "/srv/pages/no net.html";
  EXPECT_EQ(Init(), (Calls{"topmost", "resize 640x480", "move -5,7", "caption No network",
                           "navigate file:///srv/pages/no%20net.html", "settimer 100 1000"}));
  EXPECT_EQ(dlg.m_spanCountdown, 30);
  EXPECT_EQ(dlg.m_timeStart, 1700000000);
}

// Zero in either half of a pair means not configured, and the two pairs are judged separately:
// 640x480 with left 0 and top 200 resizes but does not move. The test is for non-zero, not
// positive, so -1 by -1 is passed on.
TEST_F(HtmlDlgTest, EachPairActsOnlyWhenBothAreNonZero) {
  struct Case {
    int width, height, left, top;
    Calls expected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, {}},
      {640, 0, 0, 0, {}},
      {0, 480, 0, 0, {}},
      {0, 0, 100, 0, {}},
      {0, 0, 0, 100, {}},
      {-1, -1, 0, 0, {"resize -1x-1"}},
      {0, 0, 100, 200, {"move 100,200"}},
      {640, 480, 0, 200, {"resize 640x480"}},
  };
  for (const Case& c : cases) {
    FakeView v;
    // Fresh settings for each case: the expected lines rely on the defaults having an empty title,
    // no topmost flag and no timer.
    CAppSettings s;
    s.Message.ErrorURL = "about:blank";
    s.Message.Width = c.width;
    s.Message.Height = c.height;
    s.Message.Left = c.left;
    s.Message.Top = c.top;
    CHtmlDlg d(s, v, clock);
    d.OnInitDialog();
    Calls expected = c.expected;
    expected.push_back("caption ");
    expected.push_back("navigate about:blank");
    EXPECT_EQ(v.calls, expected) << c.width << " " << c.height << " " << c.left << " " << c.top;
  }
}

// A timer of zero or less leaves before the span is stored, so a negative value never becomes an
// end time that has already passed.
TEST_F(HtmlDlgTest, NoCountdownForZeroOrNegativeTimer) {
  for (int timer : {0, -1, INT_MIN}) {
    FakeView v;
    settings.Message.Timer = timer;
    CHtmlDlg d(settings, v, clock);
    d.OnInitDialog();
    EXPECT_EQ(v.calls, (Calls{"caption No network", "navigate http://127.0.0.1/error.html"}))
        << timer;
    EXPECT_EQ(d.m_spanCountdown, 0);
  }
}

// With a start of T and a span of 3, the end is T+3. Ticks at T+1, T+2 and T+3 show 2, 1 and 0
// seconds left; only T+4 is past the end, so the window closes one tick after showing 00:00.
TEST_F(HtmlDlgTest, CountdownCaptionsFollowTheClockUntilTheEnd) {
  settings.Message.Timer = 3;
  Init();
  clock.now += 1;
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  clock.now += 1;
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  clock.now += 1;
  dlg.OnTimer(ID_COUNTDOWN_TIMER);  // now == end: still a caption
  EXPECT_EQ(view.calls, (Calls{"caption No network - 00:02", "caption No network - 00:01",
                               "caption No network - 00:00"}));
  view.calls.clear();
  clock.now += 1;
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  EXPECT_EQ(view.calls, (Calls{"killtimer 100", "end 2"}));
}

// The time left is worked out from the clock at each tick, not by counting ticks. One second in,
// 3724 s remain, which is 1:02:04 and is shown without the hour as 02:04; setting the clock back
// 100 s gives 3824 s, shown as 03:44. The last jump lands 9901 s after the start, beyond the span
// of 3725.
TEST_F(HtmlDlgTest, CountdownHonoursClockJumps) {
  settings.Message.Timer = 3725;  // 1 h 2 min 5 s
  Init();
  clock.now += 1;
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  clock.now -= 100;  // set back: longer
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  clock.now += 10000;  // set forward past the end: ends at once
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  EXPECT_EQ(view.calls, (Calls{"caption No network - 02:04", "caption No network - 03:44",
                               "killtimer 100", "end 2"}));
}

TEST_F(HtmlDlgTest, CountdownSurvivesExtremeClocks) {
  settings.Message.Timer = INT_MAX;
  // Adding INT_MAX to this start would overflow, so the end is held at INT64_MAX.
  clock.now = INT64_MAX - 5;
  Init();
  // The end minus this clock does not fit in 64 bits. The guard sees that INT64_MAX + INT64_MIN is
  // -1, which is below the end, and uses INT64_MAX as the time left.
  clock.now = INT64_MIN;  // far below a saturated end
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  ASSERT_EQ(view.calls.size(), 1u);
  // Only the prefix is compared, as the digits for so large a span are not what is tested.
  EXPECT_EQ(view.calls[0].rfind("caption No network - ", 0), 0u);
  view.calls.clear();
  clock.now = INT64_MAX;  // at the saturated end: still a caption, no wrap to the past
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  EXPECT_EQ(view.calls, Calls{"caption No network - 00:00"});
}

TEST_F(HtmlDlgTest, OtherTimerIdsDoNothing) {
  settings.Message.Timer = 3;
  Init();
  // Initialising has already read the clock for the start time, so the check is against this count
  // and not against zero.
  const int reads = clock.reads;
  dlg.OnTimer(1001);
  dlg.OnTimer(0);
  EXPECT_TRUE(view.calls.empty());
  EXPECT_EQ(clock.reads, reads);
}

TEST_F(HtmlDlgTest, EmptyTitleCountdownStartsWithDash) {
  settings.Message.Title.clear();
  settings.Message.Timer = 5;
  Init();
  dlg.OnTimer(ID_COUNTDOWN_TIMER);
  EXPECT_EQ(view.calls, Calls{"caption  - 00:05"});
}

// Ids are compared whole and with case, so a near miss such as a trailing space falls through
// every branch and leaves no line.
TEST_F(HtmlDlgTest, OnlyTheExactIdsEndTheWindow) {
  Init();
  for (const char* id : {"", "buttonok", "BUTTONOK", "ButtonOK ", " ButtonOK", "ButtonOk",
                         "buttoncancel", "ButtonCancel2", "CHtmlDlg", "buttonretry", "ButtonRetry ",
                         "ButtonRetry2", "BUTTONRETRY"}) {
    dlg.OnElementClicked(id);
  }
  EXPECT_TRUE(view.calls.empty());
  // Retry leaves the window, its countdown included, as it was, as often as it is clicked.
  dlg.OnElementClicked("ButtonRetry");
  dlg.OnElementClicked("ButtonRetry");
  dlg.OnElementClicked("ButtonOK");
  EXPECT_EQ(view.calls, (Calls{"retry", "retry", "end 1"}));

  // This dialog was never initialised: clicks and the close box work without OnInitDialog, and
  // both end with the cancel result.
  FakeView v;
  CHtmlDlg d(settings, v, clock);
  d.OnElementClicked("ButtonCancel");
  d.OnClose();
  EXPECT_EQ(v.calls, (Calls{"end 2", "end 2"}));
}

TEST(LoadingPageTest, IsTheExactBuiltInPage) {
  // The size leaves out the terminating NUL. A wrong size stops the test here, before the page is
  // read with it.
  ASSERT_EQ(kLoadingPageSize, 221u);
  const std::string page(kLoadingPage, kLoadingPageSize);
  // Line by line: tabs, content, CR LF.
  const std::pair<int, const char*> lines[] = {
      {0, "<HTML>"},
      {1, "<BODY ID=\"CHtmlDlg\" BGCOLOR=\"lightgrey\">"},
      {2, "<TABLE WIDTH=\"100%\">"},
      {3, "<TR WIDTH=\"100%\" HEIGHT=\"100%\">"},
      {4, "<TD ALIGN=\"middle\" VALIGN=\"middle\">"},
      {5, "Loading..."},
      {4, "</TD>"},
      {3, "</TR>"},
      {2, "</TABLE>"},
      {1, "</BODY>"},
      {0, "</HTML>"},
  };
  std::string expected;
  for (const auto& line : lines) expected += std::string(line.first, '\t') + line.second + "\r\n";
  EXPECT_EQ(page, expected);
  // Without a button id, no click on this page can end the window or ask for a retry.
  EXPECT_EQ(page.find("Button"), std::string::npos);
  EXPECT_EQ(page.find('\0'), std::string::npos);
}

TEST(ErrorUrlToUriTest, AbsolutePathsBecomeFileUris) {
  const std::pair<const char*, const char*> cases[] = {
      {"/tmp/error.html", "file:///tmp/error.html"},
      {"/a b/c#d?e%f.html", "file:///a%20b/c%23d%3Fe%25f.html"},
      {"/\xc3\xa9t\xc3\xa9.html", "file:///%C3%A9t%C3%A9.html"},
      {"/", "file:///"},
      {"//server/x", "file:////server/x"},
      // Left alone: already URIs, relative names, anything the web view may understand.
      {"file:///tmp/e.html", "file:///tmp/e.html"},
      {"http://127.0.0.1:8080/x y", "http://127.0.0.1:8080/x y"},
      {"error.html", "error.html"},
      {"~/error.html", "~/error.html"},
      {" /tmp/e.html", " /tmp/e.html"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorUrlToUri(c.first), c.second) << c.first;
}

TEST(ErrorUrlToUriTest, EscapesEveryByteOutsideThePathSet) {
  // The set that file URIs built by GLib leave as they are.
  const std::string plain =
      "!$&'()*+,-./0123456789:=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
  for (int c = 1; c < 256; ++c) {
    // Where char is signed, values above 127 arrive negative. The function must go back to
    // unsigned char before it splits the byte into two hex digits, or the table index would be out
    // of range.
    const std::string uri = ErrorUrlToUri(std::string("/") + static_cast<char>(c));
    if (plain.find(static_cast<char>(c)) != std::string::npos) {
      EXPECT_EQ(uri, std::string("file:///") + static_cast<char>(c)) << c;
    } else {
      // Room for the percent sign, two digits and the terminating NUL.
      char escaped[4];
      snprintf(escaped, sizeof(escaped), "%%%02X", c);
      EXPECT_EQ(uri, std::string("file:///") + escaped) << c;
    }
  }
}

TEST(ReportScriptTest, TheReportGoesInAsAStringToParse) {
  EXPECT_EQ(ReportScript("{\"state\": \"timed-out\"}\n"),
            "try { window.uplinker = JSON.parse(\"{\\\"state\\\": \\\"timed-out\\\"}\\n\"); } "
            "catch (e) {}");
  // A quote, a backslash or a line end in the text cannot end the literal.
  EXPECT_EQ(ReportScript("\");alert(1);//\\"),
            "try { window.uplinker = JSON.parse(\"\\\");alert(1);//\\\\\"); } catch (e) {}");
}

TEST(ReportScriptTest, AnUpdateSetsTheReportAsAtLoadThenTellsThePage) {
  // The word alert serves as a marker: finding it after the first part would mean that report text
  // had leaked into the event code.
  const std::string report = "{\"state\": \"timed-out\"}\n\");alert(1);//";
  const std::string script = ReportUpdateScript(report);
  // The report goes in only as ReportScript puts it, and nowhere else.
  ASSERT_EQ(script.compare(0, ReportScript(report).size(), ReportScript(report)), 0) << script;
  // The assertion above must hold first, since cutting at this length is meaningful only if the
  // script begins with ReportScript's text.
  const std::string tail = script.substr(ReportScript(report).size());
  EXPECT_EQ(tail.find("alert"), std::string::npos) << tail;
  // The event on window, made the way each engine can, and the handler where none can.
  for (const char* part :
       {"new Event(\"uplinker-update\")", "document.createEvent(\"Event\")",
        "initEvent(\"uplinker-update\"", "window.dispatchEvent(e)", "window.onuplinkerupdate()"}) {
    EXPECT_NE(tail.find(part), std::string::npos) << part;
  }
  // Nothing of it stays among the page's globals.
  EXPECT_EQ(tail.compare(0, 14, " (function () "), 0) << tail;
}

}  // namespace

// Both addresses are decoded and resolved before comparison, here against the folder
// "/srv/kiosk/". Its trailing slash keeps out "/srv/kioskette", and decoding before resolving
// makes "%2e%2e" climb like "..". The folder's own address resolves to "/srv/kiosk", shorter than
// the prefix, so it is refused. A file: address that yields no local path, through a foreign host,
// a decoded NUL or a relative name, is refused as well.
TEST(MayNavigateTest, AFilePageStaysInsideItsFolder) {
  const std::string error = "file:///srv/kiosk/error%20page.html";
  const std::pair<const char*, bool> cases[] = {
      {"file:///srv/kiosk/error%20page.html", true},
      {"file:///srv/kiosk/help.html", true},
      {"file:///srv/kiosk/sub/dir/page.html?x=1#top", true},
      {"FILE://localhost/srv/kiosk/help.html", true},
      {"file:/srv/kiosk/help.html", true},
      {"file:///srv/kiosk/./sub/../help.html", true},
      {"file:///srv/kiosk/%68elp.html", true},
      {"http://127.0.0.1/anything", true},
      {"https://example.invalid/", true},
      {"about:blank", true},
      // Outside the folder, however it is spelt.
      {"file:///etc/passwd", false},
      {"file:///", false},
      {"file:///srv/kiosk", false},
      {"file:///srv/kiosk/", false},
      {"file:///srv/kioskette/page.html", false},
      {"file:///srv/kiosk/../passwd", false},
      {"file:///srv/kiosk/%2e%2e/passwd", false},
      {"file:///srv/kiosk/..%2Fpasswd", false},
      {"file:///srv/kiosk/..\\passwd", false},
      {"file:///srv/kiosk/sub/../../passwd", false},
      {"file:///srv/kiosk/../kiosk2/x.html", false},
      {"file://otherhost/srv/kiosk/help.html", false},
      {"file:///srv/kiosk/a%00.html", false},
      {"file:relative.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MayNavigate(error, c.first), c.second) << c.first;
}

TEST(MayNavigateTest, OnlyFilePagesAreHeldToTheirFolder) {
  // A page at the root has every file below its folder; pages from elsewhere leave file:
  // addresses to the web engine, which keeps them from reaching local files.
  EXPECT_TRUE(MayNavigate("file:///error.html", "file:///etc/passwd"));
  EXPECT_TRUE(MayNavigate("http://127.0.0.1/error.html", "file:///etc/passwd"));
  EXPECT_TRUE(MayNavigate("about:blank", "file:///"));
  // The same target as with the root page, but the folder is now "/srv/", which "/etc/passwd" does
  // not begin with.
  EXPECT_FALSE(MayNavigate("file:///srv/error.html", "file:///etc/passwd"));
}
