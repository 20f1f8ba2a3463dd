/*
 * Runs the connection-check dialog against fakes, with no real window, timer, network or session
 * behind it. The fixture's Start builds a dialog from the current settings and a command line, and
 * Tick then plays the timer: it raises one tick, lets the probes answer and repeats until the
 * window has ended. The fakes write down what reaches them, so a test compares status texts,
 * started probes, window calls and the end code with exact lists. Settings and answers therefore
 * have to be in place before Start, and a test that loops over cases has to reset the recorders
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "check/fake_probes.h"
#include "check/fake_session_manager.h"
#include "check/launch.h"
#include "settings/app_settings.h"
#include "ui/html_dlg.h"
#include "ui/logged_view.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

namespace {

// Records what the sequence does to its window, in order.
struct FakeView : ProgressView {
  std::vector<std::string> log;
  std::vector<std::string> statuses;
  // The value -100 means that the window is still open. Tick loops on it and tests compare with
  // it, so no run may end with -100 as its real result.
  int ended = -100;
  // A time-out test that leaves this default alone expects the window to end with 201.
  int message_result = RESULT_NO_ERROR_URL;
  // Follows SetTimer and KillTimer without regard to the id, which is enough while one timer is in
  // use.
  bool timer_running = false;
  int message_windows = 0;

  void SetIcons() override { log.push_back("icons"); }
  void SetStatus(const std::string& text) override {
    statuses.push_back(text);
    log.push_back("status:" + text);
  }
  void DisableCancel() override { log.push_back("cancel-lock"); }
  void MakeTopmost() override { log.push_back("topmost"); }
  void Resize(int w, int h) override {
    log.push_back("size:" + std::to_string(w) + "x" + std::to_string(h));
  }
  void Move(int x, int y) override {
    log.push_back("move:" + std::to_string(x) + "," + std::to_string(y));
  }
  void SetTimer(unsigned id, unsigned ms) override {
    timer_running = true;
    log.push_back("timer:" + std::to_string(id) + "/" + std::to_string(ms));
  }
  void KillTimer(unsigned id) override {
    timer_running = false;
    log.push_back("kill:" + std::to_string(id));
  }
  void EndDialog(int result) override {
    ended = result;
    log.push_back("end:" + std::to_string(result));
  }
  // Runs while the message window is "open".
  std::function<void()> during_message_window = [] {};
  // The callback runs before the log entry is written, so whatever it causes is logged ahead of
  // "message-window". The suffix appears if the timer still runs at that point, which makes a
  // comparison with the bare "message-window" fail.
  int RunMessageWindow(const CAppSettings&) override {
    ++message_windows;
    during_message_window();
    log.push_back(std::string("message-window") + (timer_running ? " (timer running!)" : ""));
    return message_result;
  }
  void CloseMessageWindow() override { log.push_back("close-message-window"); }
  void UpdateMessageWindow(const std::string& report) override {
    log.push_back("update-message-window:" + report);
  }
  bool portal_opens = true;
  // The attempt is logged even when portal_opens makes it fail, so a refused window still shows up
  // in the log.
  bool OpenPortalWindow(const std::string& url, const std::string& host,
                        const CAppSettings&) override {
    log.push_back("open-portal:" + url + " " + host);
    return portal_opens;
  }
  void ClosePortalWindow() override { log.push_back("close-portal"); }
};

// What each stage answers, as a function of the tick on which its probe answers. |fetches|
// answers "" for a pass, or the host that a redirect went to, or "-" for any other failure;
// |address| the local address, "" for none.
struct TickAnswers {
  std::function<bool(int)> connected = [](int) { return true; };
  // Unlike the other defaults this one is a failure: an empty address fails the stage. Tests that
  // set an IPAddress prefix without giving an answer here rely on the address stage staying
  // unpassed.
  std::function<std::string(int)> address = [](int) { return std::string(); };
  std::function<bool(int)> resolves = [](int) { return true; };
  std::function<bool(int)> pings = [](int) { return true; };
  std::function<bool(int)> connects = [](int) { return true; };
  std::function<std::string(int)> fetches = [](int) { return std::string(); };

  // Turns the per-tick answers into the result a probe delivers. Only the address stage carries
  // text on a pass, and only the URL stage can give a redirect, with the host as its text.
  ProbeResult operator()(Stage stage, int tick) const {
    const auto verdict = [](bool passed) {
      return ProbeResult{passed ? ProbeOutcome::kPassed : ProbeOutcome::kFailed, ""};
    };
    if (stage == Stage::kConnected) return verdict(connected(tick));
    if (stage == Stage::kAddress) {
      const std::string a = address(tick);
      return a.empty() ? ProbeResult{ProbeOutcome::kFailed, ""}
                       : ProbeResult{ProbeOutcome::kPassed, a};
    }
    if (stage == Stage::kResolve) return verdict(resolves(tick));
    if (stage == Stage::kPing) return verdict(pings(tick));
    if (stage == Stage::kConnect) return verdict(connects(tick));
    // A stage without an answer function marks the test as failed, yet still returns a result so
    // that the run can go on to its end.
    if (stage != Stage::kURL) {
      ADD_FAILURE() << "no answers for " << StageOf(stage).name;
      return verdict(false);
    }
    const std::string answer = fetches(tick);
    if (answer.empty()) return verdict(true);
    if (answer == "-") return verdict(false);
    return {ProbeOutcome::kRedirected, answer};
  }
};

// A probe as the tests name it: "connected", "address", or the probe and its target.
std::string ProbeName(Stage stage, const std::string& target) {
  if (stage == Stage::kConnected) return "connected";
  if (stage == Stage::kAddress) return "address";
  // A stage without a word of its own falls back to its table name, so an unexpected probe is
  // readable in a failed comparison.
  const char* word = stage == Stage::kResolve   ? "resolve"
                     : stage == Stage::kPing    ? "ping"
                     : stage == Stage::kConnect ? "connect"
                     : stage == Stage::kURL     ? "fetch"
                                                : StageOf(stage).name;
  return std::string(word) + "(" + target + ")";
}

struct FakeLauncher : Launcher {
  std::vector<std::vector<std::string>> started;
  std::vector<std::vector<std::string>> handed_over;
  // Decides the return value of both calls. HandOver writes exit_code to its caller even when this
  // is false, so a test can tell whether the caller ignores the code after a failure.
  bool ok = true;
  int exit_code = 0;
  bool Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return ok;
  }
  bool HandOver(const std::vector<std::string>& argv, int& code) override {
    handed_over.push_back(argv);
    code = exit_code;
    return ok;
  }
};

struct FakeBoxes : MessageBoxes {
  std::vector<std::string> shown;
  void Alert(const std::string& text) override { shown.push_back("alert:" + text); }
  // Caption and text are joined without a separator, so a test sees one string with the caption in
  // front. ShowUnowned adds a prefix, which keeps the two kinds of box apart.
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back(caption + text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    shown.push_back("unowned:" + caption + text);
  }
};

struct NoRegistry : Registry {
  std::unique_ptr<RegistryKey> Open(RegRoot, const std::string&) const override { return nullptr; }
};

// The record as a machine without any configuration loads it.
CAppSettings DefaultSettings() {
  CAppSettings s;
  s.m_strIniPath = "/nonexistent/Uplinker.ini";
  FileProfile ini;
  s.Load(ini, NoRegistry());
  return s;
}

class CheckSequence : public ::testing::Test {
 protected:
  CheckSequence() : settings(DefaultSettings()) {
    // Both lambdas read answers, tick and view when they are called, not when they are set. A test
    // can therefore replace the answers or the view after construction and the probes will follow.
    probes.answer = [this](Stage stage, const std::string&) { return answers(stage, tick); };
    probes.on_start = [this](Stage stage, const std::string& target) {
      calls.push_back(ProbeName(stage, target) + "@" + std::to_string(tick));
      // Taken at the moment the probe starts, so it proves that the stage's text was set before
      // its probe went out. It is empty if no status has been set yet.
      screen.push_back(view.statuses.empty() ? "" : view.statuses.back());
    };
  }

  // May be called again within one test. The new dialog is constructed before reset destroys the
  // previous one, and both use the same fakes, which the test must clear beforehand.
  CUplinkerDlg& Start(std::vector<std::string> args = {"uplinker"}) {
    dlg.reset(new CUplinkerDlg(settings, std::move(args), view,
                               DlgServices{&probes, &launcher, &sessions, &boxes}));
    dlg->OnInitDialog();
    return *dlg;
  }

  // Delivers check-timer ticks, each probe answering at once, until the window ends or |max|
  // ticks have passed; the failure action's requests are answered as they come.
  void Tick(int max) {
    for (int i = 0; i < max && view.ended == -100; ++i) {
      // Set before OnTimer because probes start inside that call and are labelled with this
      // number. With m_nTicks at 0 it becomes 1, so the first probe is recorded as "connected@1".
      tick = dlg->sequence().m_nTicks + 1;
      dlg->OnTimer(ID_CHECK_TIMER);
      probes.Drain();
      // Session requests come up only after the probes have answered, so they are answered last. A
      // query such as CanReboot needs its answer before the Reboot that follows it.
      sessions.AnswerAll();
    }
  }
  // A tick whose probes stay out.
  void TickOnly() {
    tick = dlg->sequence().m_nTicks + 1;
    dlg->OnTimer(ID_CHECK_TIMER);
  }

  // The number of the tick being delivered, kept by Tick and TickOnly. The answer functions
  // receive it as their argument.
  int tick = 0;
  CAppSettings settings;
  FakeView view;
  FakeProbes probes;
  TickAnswers answers;
  // Each probe started ("connected@1"), and what the status line showed as it started.
  std::vector<std::string> calls, screen;
  FakeLauncher launcher;
  FakeSessionManager sessions;
  FakeBoxes boxes;
  // Declared last so that it is destroyed first: the dialog holds addresses of the fakes above and
  // must not outlive them.
  std::unique_ptr<CUplinkerDlg> dlg;
};

TEST_F(CheckSequence, InitialisationRunsInOrderAndStartsTheTimerLast) {
  settings.General.DisableCancel = 1;
  settings.General.Width = 400;
  settings.General.Height = 90;
  settings.General.Left = -200;
  settings.General.Top = 10;
  // Has no effect on the expected log: the text shown at start-up is the fixed one, not this
  // setting.
  settings.Status.CheckingNetwork = "configured text";
  Start();
  EXPECT_EQ(view.log, (std::vector<std::string>{
                          "icons", "status:Checking for Internet Conneciton...", "cancel-lock",
                          "topmost", "size:400x90", "move:-200,10", "timer:1001/1000"}));
  // Starting the timer does not probe anything; the first probe waits for the first tick.
  EXPECT_TRUE(calls.empty());
}

// Zero counts as "not set", so one zero drops the whole pair: 400 by 0 gives no resize, and left 0
// with top 50 gives no move. Negative values do count, as the -200 in the test before shows.
TEST_F(CheckSequence, PlacementPairsActOnlyWhenBothAreNonZero) {
  settings.General.AlwaysOnTop = 0;
  settings.General.Width = 400;  // height 0
  settings.General.Top = 50;     // left 0
  Start();
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"icons", "status:Checking for Internet Conneciton...",
                                      "timer:1001/1000"}));
}

TEST_F(CheckSequence, NeverConnectedTimesOutAfterWaitTimePlusOneTicks) {
  settings.General.WaitTime = 5;
  answers.connected = [](int) { return false; };
  Start();
  Tick(100);
  std::vector<std::string> expected = {"Checking for Internet Conneciton..."};
  // With a WaitTime of 5 the sixth tick still shows its count and runs its probe. Only then is the
  // run timed out, because 6 is greater than 5.
  for (int n = 1; n <= 6; ++n)
    expected.push_back("Checking for Internet Conneciton... " + std::to_string(n));
  expected.push_back("Timed out: Internet not Connected.");
  EXPECT_EQ(view.statuses, expected);
  EXPECT_EQ(dlg->sequence().m_nTicks, 6);
  EXPECT_EQ(view.message_windows, 1);
  EXPECT_EQ(view.ended, 201);
  // The timer is stopped before the message window opens.
  EXPECT_EQ(view.log[view.log.size() - 2], "message-window");
}

TEST_F(CheckSequence, LastStagePassingOnTheFinalTickSucceeds) {
  settings.General.WaitTime = 5;
  settings.General.PingHost = "gw";
  settings.General.Application = "app --flag";
  // Tick 6 is the one that would time out with a WaitTime of 5. The ping passes on it, so success
  // is judged before the time-out and no message window opens.
  answers.pings = [](int n) { return n == 6; };
  Start();
  Tick(100);
  EXPECT_EQ(view.ended, 1);
  EXPECT_EQ(view.message_windows, 0);
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(view.statuses.back(), "Starting Application...");
  EXPECT_EQ(view.statuses[view.statuses.size() - 2], "Internet Connected.");
}

TEST_F(CheckSequence, AllPendingStagesTriedOnTheFirstConnectedTickThenOnlyTheFailingOne) {
  settings.General.IPAddress = "10.1.";
  settings.General.ResolveHost = "example";
  settings.General.PingHost = "gw";
  answers.connected = [](int n) { return n >= 2; };
  answers.address = [](int) { return std::string("10.10.0.5"); };
  Start();
  Tick(4);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected@1", "connected@2", "address@2",
                                             "resolve(example)@2", "ping(gw)@2", "address@3",
                                             "address@4"}));
  EXPECT_EQ(view.statuses.back(), "Checking IP address... 4");
  EXPECT_EQ(view.ended, -100);
}

TEST_F(CheckSequence, AStageThatFailsDoesNotStopLaterStagesOfTheTick) {
  settings.General.ResolveHost = "example";
  settings.General.PingHost = "gw";
  // Ping passes on tick 1 although resolve has failed, and is not repeated on ticks 2 and 3. The
  // connected stage differs: while it fails, no later stage is tried.
  answers.resolves = [](int n) { return n >= 3; };
  Start();
  Tick(10);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected@1", "resolve(example)@1", "ping(gw)@1",
                                             "resolve(example)@2", "resolve(example)@3"}));
  EXPECT_EQ(view.ended, 1);
}

TEST_F(CheckSequence, PrefixComparesText) {
  struct Case {
    const char* prefix;
    const char* address;
    bool passes;
  } cases[] = {
      {"10.1", "10.1.2.3", true},
      {"10.1", "10.10.0.5", true},
      {"10.1.", "10.1.2.3", true},
      {"10.1.", "10.10.0.5", false},
      {"10.1.2.3", "10.1.2.3", true},
      {"10.1.2.3", "10.10.0.5", false},
      {"10.1.2.3.4", "10.1.2.3", false},  // longer than the address
      {"10", "", false},                  // no local address
      {" ", "10.1.2.3", false},           // a blank is a prefix like any other
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " vs " + c.address);
    // Clears the end code too; without that, Tick would see the previous case as ended and deliver
    // nothing.
    view = FakeView();
    calls.clear();
    settings.General.IPAddress = c.prefix;
    answers.address = [&](int) { return std::string(c.address); };
    Start();
    Tick(1);
    // Only the connected and address stages are pending here, so ending with 1 on the first tick
    // means exactly that the prefix matched.
    EXPECT_EQ(view.ended == 1, c.passes);
  }
}

// Only an empty setting skips a stage. A single blank is neither trimmed nor treated as empty, and
// reaches the probe as it is.
TEST_F(CheckSequence, ABlankStageSettingIsPendingAndPassedUnchanged) {
  settings.General.ResolveHost = " ";
  settings.General.PingHost = " ";
  Start();
  Tick(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected@1", "resolve( )@1", "ping( )@1"}));
}

TEST_F(CheckSequence, WaitTimeZeroOrNegativeNeverTimesOut) {
  for (const char* wait : {"-time:0", "-time:-5", "-time"}) {
    SCOPED_TRACE(wait);
    view = FakeView();
    // If the command line did not win, the run would time out on tick 4, well inside the 50 ticks
    // delivered below. A bare "-time" acts like 0.
    settings.General.WaitTime = 3;  // overridden by the command line
    answers.connected = [](int) { return false; };
    Start({"uplinker", wait});
    Tick(50);
    EXPECT_EQ(view.ended, -100);
    EXPECT_EQ(view.message_windows, 0);
    EXPECT_EQ(dlg->sequence().m_nTicks, 50);
  }
}

// A message window result of 1 suppresses the failure action; the results 2, 201 and -1 let it
// run. Capitals are accepted in the action's name, but a leading blank makes it match nothing.
// Reboot and power-off ask for permission first, while logoff goes straight to Terminate. In each
// case the window ends with the message window's own result.
TEST_F(CheckSequence, MessageWindowResultDecidesTheFailureAction) {
  struct Case {
    int message_result;
    const char* fail_action;
    std::vector<std::string> session_calls;
  } cases[] = {
      {1, "reboot", {}},
      {2, "reboot", {"CanReboot", "Reboot"}},
      {201, "SHUTDOWN", {"CanPowerOff", "PowerOff"}},
      {-1, "logoff", {"Terminate"}},
      {2, "exit", {}},
      {201, "", {}},
      {2, " reboot", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.message_result) + " " + c.fail_action);
    // Has to come before message_result is set below, since the fresh view brings its default
    // result back.
    view = FakeView();
    sessions.calls.clear();
    settings.General.WaitTime = 1;
    settings.General.FailAction = c.fail_action;
    view.message_result = c.message_result;
    answers.connected = [](int) { return false; };
    Start();
    Tick(10);
    EXPECT_EQ(view.ended, c.message_result);
    EXPECT_EQ(sessions.calls, c.session_calls);
    EXPECT_TRUE(launcher.started.empty());
  }
}

TEST_F(CheckSequence, SuccessWithoutApplicationStartsNothing) {
  Start();
  Tick(1);
  EXPECT_EQ(view.ended, 1);
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_EQ(view.statuses.back(), "Internet Connected.");
  // The last three entries are the timer stop, the final status and the end of the window, so no
  // tick can fall due once success is on the screen.
  EXPECT_EQ(view.log[view.log.size() - 3], "kill:1001");
}

TEST_F(CheckSequence, FailedLaunchShowsTheMessageAndEndsWith127) {
  settings.General.Application = "\"/no such/program\" -x";
  launcher.ok = false;
  Start();
  Tick(1);
  ASSERT_EQ(launcher.started.size(), 1u);
  // The quotes keep a path containing a blank together as one argument and are removed before the
  // launch.
  EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"/no such/program", "-x"}));
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"ERROR:Can not create process."}));
  // The check itself succeeded, but the failed launch replaces the usual end code 1.
  EXPECT_EQ(view.ended, 127);
}

TEST_F(CheckSequence, CancelStopsTheTimerAndEndsWithTwo) {
  settings.General.PingHost = "gw";
  answers.pings = [](int) { return false; };
  Start();
  Tick(2);
  dlg->OnCancelClicked();
  EXPECT_EQ(view.statuses.back(), "Internet Connection Check Canceled.");
  EXPECT_FALSE(view.timer_running);
  EXPECT_EQ(view.ended, 2);
}

TEST_F(CheckSequence, EachStageIsOnTheStatusLineWhileItsProbeIsOut) {
  // The address answer is left at its empty default, so this stage fails on ticks 2 and 3. Resolve
  // passes on tick 2 and is therefore absent from tick 3.
  settings.General.IPAddress = "10.";
  settings.General.ResolveHost = "example";
  settings.General.PingHost = "gw";
  answers.connected = [](int n) { return n >= 2; };
  answers.pings = [](int) { return false; };
  Start();
  Tick(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"connected@1", "connected@2", "address@2",
                                             "resolve(example)@2", "ping(gw)@2", "address@3",
                                             "ping(gw)@3"}));
  EXPECT_EQ(screen,
            (std::vector<std::string>{
                "Checking for Internet Conneciton... 1", "Checking for Internet Conneciton... 2",
                "Checking IP address... 2", "Resolving Host... 2", "Pinging Host... 2",
                "Checking IP address... 3", "Pinging Host... 3"}));
}

// A Cancel that arrives while a probe of the last tick is out, in each stage: the run ends at
// once with 2, the probe is dropped, and nothing follows: no later probe, no time-out, no
// message window, no failure action, and a tick that falls due late changes nothing.
TEST_F(CheckSequence, ACancelWhileAProbeIsOutEndsTheRun) {
  const struct {
    Stage stage;
    std::vector<std::string> calls;  // the probes of the last tick
  } cases[] = {
      {Stage::kConnected, {"connected@2"}},
      {Stage::kAddress, {"connected@2", "address@2"}},
      {Stage::kResolve, {"connected@2", "address@2", "resolve(example)@2"}},
      {Stage::kPing, {"connected@2", "address@2", "resolve(example)@2", "ping(gw)@2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StageOf(c.stage).name);
    view = FakeView();
    sessions.calls.clear();
    // Makes tick 2 the last one. Without the Cancel, the failures below would lead to the message
    // window and then the reboot.
    settings.General.WaitTime = 1;
    settings.General.FailAction = "reboot";
    settings.General.IPAddress = "10.";
    settings.General.ResolveHost = "example";
    settings.General.PingHost = "gw";
    // Connected on the last tick only, so that every stage runs in it.
    answers.connected = [](int n) { return n >= 2; };
    answers.address = [](int) { return std::string("192.168.0.2"); };
    answers.resolves = [](int) { return false; };
    answers.pings = [](int) { return false; };
    Start();
    Tick(1);
    // Drops "connected@1", so that the comparison below covers the last tick alone.
    calls.clear();
    TickOnly();
    // Quick answers up to the stage under test, whose probe stays out.
    while (!probes.Out(c.stage)) {
      // Probes go out one at a time, so the latest one started is the one to answer. The assertion
      // also ends the loop if the sequence stops before the stage under test is reached.
      ASSERT_EQ(probes.out(), 1u);
      const Stage out = probes.started.back().stage;
      probes.Answer(out, answers(out, tick));
    }
    dlg->OnCancelClicked();
    EXPECT_EQ(probes.out(), 0u);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(view.ended, 2);
    EXPECT_EQ(view.message_windows, 0);
    EXPECT_TRUE(sessions.calls.empty());
    EXPECT_EQ(view.statuses.back(), "Internet Connection Check Canceled.");
    dlg->OnTimer(ID_CHECK_TIMER);
    // The late tick is not even counted; the count stays at the two ticks delivered before the
    // Cancel.
    EXPECT_EQ(dlg->sequence().m_nTicks, 2);
  }
}

// A stop request ends the run as Cancel does from wherever it arrives: between ticks, while
// the last probe is out, inside the message window; the Cancel lock does not hold it.
TEST_F(CheckSequence, StopRequestEndsLikeCancelWithNothingAfterIt) {
  enum class Where { kBetweenTicks, kWhileTheLastProbeIsOut, kInsideTheMessageWindow };
  for (Where where :
       {Where::kBetweenTicks, Where::kWhileTheLastProbeIsOut, Where::kInsideTheMessageWindow}) {
    SCOPED_TRACE(static_cast<int>(where));
    view = FakeView();
    launcher = FakeLauncher();
    sessions.calls.clear();
    settings.General.WaitTime = 2;
    settings.General.FailAction = "reboot";
    settings.General.Application = "app";
    settings.General.PingHost = "gw";
    // With this result a time-out would normally go on to the reboot set above, so the empty
    // session log shows that the stop request suppressed it. It must be set after the view is
    // replaced, as must the callback below.
    view.message_result = 2;
    // Would pass while out: nothing may start.
    answers.pings = [&](int) { return where == Where::kWhileTheLastProbeIsOut; };
    view.during_message_window = [&] {
      if (where == Where::kInsideTheMessageWindow) dlg->OnStopRequest();
    };
    Start({"uplinker", "-c"});
    if (where == Where::kBetweenTicks) {
      Tick(1);
      dlg->OnStopRequest();
    }
    if (where == Where::kWhileTheLastProbeIsOut) {
      TickOnly();
      // The connected stage has to pass before the ping goes out, which is then the last probe of
      // the run.
      probes.Answer(Stage::kConnected, ProbeOutcome::kPassed);
      ASSERT_TRUE(probes.Out(Stage::kPing));
      dlg->OnStopRequest();
    }
    // Does nothing in the first two cases, whose window has already ended. In the third it
    // delivers three ticks, times out as 3 exceeds 2, and opens the message window whose callback
    // sends the request.
    Tick(10);
    EXPECT_EQ(view.ended, 2);
    EXPECT_FALSE(view.timer_running);
    EXPECT_EQ(view.statuses.back(), "Internet Connection Check Canceled.");
    // The message window still returns its result after the stop request has ended the run; that
    // return must not end the dialog a second time.
    EXPECT_EQ(std::count(view.log.begin(), view.log.end(), "end:2"), 1);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_TRUE(dlg->HandOverCommandLine().empty());
    EXPECT_TRUE(sessions.calls.empty());
  }
}

// In hand-over mode the window ends with 1 and names what to become; nothing is started
// while it is still open.
TEST_F(CheckSequence, HandOverModeLeavesTheStartToAfterTheWindow) {
  // Either the setting or "-exec" is enough to switch the mode on. The last case has neither, so
  // the application is started from the open window and there is nothing to hand over.
  const struct {
    std::vector<std::string> args;
    int exec_setting;
    std::string application;
    std::string hand_over;
    size_t started;
  } cases[] = {
      {{"uplinker"}, 1, "kiosk --full", "kiosk --full", 0},
      {{"uplinker", "-exec"}, 0, "kiosk --full", "kiosk --full", 0},
      {{"uplinker", "-exec", ""}, 0, "kiosk", "", 0},  // no application: nothing to hand over
      {{"uplinker"}, 0, "kiosk", "", 1},
  };
  for (const auto& c : cases) {
    view = FakeView();
    launcher = FakeLauncher();
    settings.General.ExecApplication = c.exec_setting;
    settings.General.Application = c.application;
    Start(c.args);
    Tick(1);
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(dlg->HandOverCommandLine(), c.hand_over);
    EXPECT_TRUE(launcher.handed_over.empty());
    EXPECT_EQ(launcher.started.size(), c.started);
    if (!c.hand_over.empty()) {
      EXPECT_EQ(view.statuses.back(), "Starting Application...");
    }
  }
}

TEST(HandOverApplicationTest, GivesTheApplicationsExitCodeOr127WithTheMessage) {
  FakeLauncher launcher;
  FakeBoxes boxes;
  launcher.exit_code = 7;
  EXPECT_EQ(HandOverApplication(launcher, boxes, "\"/opt/my app\" -k"), 7);
  EXPECT_EQ(launcher.handed_over, (std::vector<std::vector<std::string>>{{"/opt/my app", "-k"}}));
  EXPECT_TRUE(boxes.shown.empty());
  // The fake still writes 7 as exit code, so the 127 below can only come from the failed
  // hand-over. The error goes to an unowned box here, whereas a failed start from the open dialog
  // uses Show.
  launcher.ok = false;
  EXPECT_EQ(HandOverApplication(launcher, boxes, "missing"), 127);
  EXPECT_EQ(boxes.shown, (std::vector<std::string>{"unowned:ERROR:Can not create process."}));
}

TEST_F(CheckSequence, CancelIsRefusedWhileDisabled) {
  Start({"uplinker", "-config"});
  dlg->OnCancelClicked();
  EXPECT_EQ(view.ended, -100);
  EXPECT_TRUE(view.timer_running);
}

TEST_F(CheckSequence, OtherTimerIdsChangeNothing) {
  Start();
  dlg->OnTimer(100);
  // One above the check timer's id of 1001, so only an exact match may count as a tick.
  dlg->OnTimer(1002);
  EXPECT_EQ(dlg->sequence().m_nTicks, 0);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(view.ended, -100);
}

TEST_F(CheckSequence, CommandLineOverridesComeBeforeTheStageFlags) {
  settings.General.IPAddress = "10.";
  Start({"uplinker", "-ip"});  // empties the prefix: the address stage is skipped
  // True before any tick: a stage with an empty setting is marked as passed during initialisation.
  // If the flags were set before the command line was applied, "10." would leave the address stage
  // pending, and the empty default address would fail it.
  EXPECT_TRUE(dlg->sequence().Passed(Stage::kAddress));
  Tick(1);
  EXPECT_EQ(view.ended, 1);
}

TEST_F(CheckSequence, ConnectAndUrlStagesFollowTheEchoUntilEachPasses) {
  settings.General.PingHost = "gw";
  settings.General.ConnectHost = "[fd00::1]:3389";
  settings.General.CheckURL = "http://h/204";
  // Each stage is pending on its own: ping passes on tick 1, connect on tick 2 and fetch on tick
  // 3. A passed stage disappears from both the probes and the status texts of later ticks.
  answers.connects = [](int n) { return n >= 2; };
  answers.fetches = [](int n) { return n >= 3 ? std::string() : std::string("-"); };
  Start();
  Tick(10);
  EXPECT_EQ(calls,
            (std::vector<std::string>{"connected@1", "ping(gw)@1", "connect([fd00::1]:3389)@1",
                                      "fetch(http://h/204)@1", "connect([fd00::1]:3389)@2",
                                      "fetch(http://h/204)@2", "fetch(http://h/204)@3"}));
  EXPECT_EQ(view.statuses,
            (std::vector<std::string>{"Checking for Internet Conneciton...",
                                      "Checking for Internet Conneciton... 1", "Pinging Host... 1",
                                      "Connecting to Host... 1", "Checking URL... 1",
                                      "Connecting to Host... 2", "Checking URL... 2",
                                      "Checking URL... 3", "Internet Connected."}));
  EXPECT_EQ(view.ended, 1);
}

TEST_F(CheckSequence, ARedirectElsewhereIsShownOnItsTick) {
  settings.General.WaitTime = 2;
  settings.Status.CheckingURL = "URL";
  settings.General.CheckURL = "http://h/";
  // A redirect to another host does not pass the stage. It adds a second status text within tick
  // 1, while the plain failures on ticks 2 and 3 add none, and the run times out after tick 3.
  answers.fetches = [](int n) { return n == 1 ? std::string("portal.example") : std::string("-"); };
  Start();
  Tick(10);
  EXPECT_EQ(view.statuses,
            (std::vector<std::string>{"Checking for Internet Conneciton...",
                                      "Checking for Internet Conneciton... 1", "URL 1",
                                      "URL 1 (redirected to portal.example)", "URL 2", "URL 3",
                                      "Timed out: Internet not Connected."}));
}

// With ShowReasons the status line, and so the title, gives the last failure's reason text
// (the run's [Reasons] text) after the count; without it the texts stay exactly as they are.
TEST_F(CheckSequence, ShowReasonsPutsTheReasonAfterTheCount) {
  settings.General.WaitTime = 2;
  settings.General.ResolveHost = "intranet";
  settings.Status.ResolvingHost = "Resolving";
  // Replaces the text for this one reason. The unknown-name reason is not set here and is shown
  // with its built-in text.
  settings.Reasons["dns-timeout"] = "Keine Antwort.";
  // Takes the place of the fixture's answer function, so TickAnswers plays no part in this test.
  probes.answer = [this](Stage stage, const std::string&) {
    if (stage != Stage::kResolve) return ProbeResult{ProbeOutcome::kPassed, ""};
    return tick == 1 ? ProbeResult{ProbeOutcome::kFailed, "x", Reason::kDnsTimeout}
                     : ProbeResult{ProbeOutcome::kFailed, "y", Reason::kDnsUnknownName};
  };
  for (const bool show : {true, false}) {
    SCOPED_TRACE(show);
    settings.General.ShowReasons = show;
    view = FakeView();
    Start();
    Tick(10);
    // A reason stays on the line until another replaces it: tick 2 opens with the text from tick 1
    // and changes once its own probe has failed. On tick 3 the reason is the same as before, so
    // the line is set once only. The details "x" and "y" do not appear in the texts.
    const std::vector<std::string> shown =
        show
            ? std::vector<std::string>{"Checking for Internet Conneciton...",
                                       "Checking for Internet Conneciton... 1",
                                       "Resolving 1",
                                       "Resolving 1 \u2014 Keine Antwort.",
                                       "Resolving 2 \u2014 Keine Antwort.",
                                       "Resolving 2 \u2014 The name server does not know the name.",
                                       "Resolving 3 \u2014 The name server does not know the name.",
                                       "Timed out: Internet not Connected."}
            : std::vector<std::string>{"Checking for Internet Conneciton...",
                                       "Checking for Internet Conneciton... 1",
                                       "Resolving 1",
                                       "Resolving 2",
                                       "Resolving 3",
                                       "Timed out: Internet not Connected."};
    EXPECT_EQ(view.statuses, shown);
  }
}

// The dialog hands the sequence its window through the run log's wrapper: every call on the
// message and portal windows must come through it to the window itself.
TEST(LoggedViewTest, TheMessageAndPortalWindowCallsReachTheWindow) {
  FakeView inner;
  RunLog log;
  LoggedView view(inner, log);
  CAppSettings settings;
  view.UpdateMessageWindow("{\"state\": \"timed-out\"}");
  view.CloseMessageWindow();
  EXPECT_TRUE(view.OpenPortalWindow("http://portal.test/login", "portal.test", settings));
  // Trying both answers shows that the wrapper returns what the window said rather than a fixed
  // value. The refused call must still reach the window's log.
  inner.portal_opens = false;
  EXPECT_FALSE(view.OpenPortalWindow("http://b.test/", "b.test", settings));
  view.ClosePortalWindow();
  EXPECT_EQ(inner.log,
            (std::vector<std::string>{"update-message-window:{\"state\": \"timed-out\"}",
                                      "close-message-window",
                                      "open-portal:http://portal.test/login portal.test",
                                      "open-portal:http://b.test/ b.test", "close-portal"}));
}

}  // namespace
