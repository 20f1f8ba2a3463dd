// The check sequence on its own, against a bare CheckView: no window, no initialisation.
// ui/uplinker_dlg_test.cc drives it through the whole progress window.
#include "check/check_sequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/message_box.h"
#include "check/check_view.h"
#include "check/launch.h"
#include "check/network_watch.h"
#include "check/probes.h"
#include "check/session_manager.h"
#include "settings/app_settings.h"

namespace {

// The window operations the sequence may use, in order.
struct BareView : CheckView {
  std::vector<std::string> log;
  int ended = -100;
  int message_result = 2;
  void SetStatus(const std::string& text) override { log.push_back("status:" + text); }
  void SetTimer(unsigned id, unsigned ms) override {
    log.push_back("set:" + std::to_string(id) + "/" + std::to_string(ms));
  }
  void KillTimer(unsigned id) override { log.push_back("kill:" + std::to_string(id)); }
  void EndDialog(int result) override {
    ended = result;
    log.push_back("end:" + std::to_string(result));
  }
  // What arrives while a probe blocks, handled at the next pause for input.
  std::function<void()> on_input;
  bool HandlePendingInput() override {
    if (on_input) on_input();
    return ended == -100;
  }
  // Set: whether the sequence listens, told at the moment the message window opens.
  const bool* listening = nullptr;
  int RunMessageWindow(const CAppSettings&) override {
    log.push_back(listening && *listening ? "message-window (listening)" : "message-window");
    return message_result;
  }
};

// Every stage is reached, and each answers |ok|, or what |answer| says of the call when set
// (for the address: whether it is 10.1.2.3 rather than 192.0.2.1).
struct Probes : NetworkProbes {
  bool ok = true;
  std::function<bool(const std::string&)> answer;
  std::vector<std::string> calls;
  bool IsConnected() override { return Called("connected"); }
  bool GetLocalAddress(std::string& address) override {
    calls.push_back("address");
    address = !answer || answer("address") ? "10.1.2.3" : "192.0.2.1";
    return true;
  }
  bool CanResolve(const std::string& host) override { return Called("resolve " + host); }
  bool CanPing(const std::string& host) override { return Called("ping " + host); }
  bool CanConnect(const std::string& host) override { return Called("connect " + host); }
  bool CanFetch(const std::string& url, std::string&) override { return Called("fetch " + url); }
  bool Called(const std::string& what) {
    calls.push_back(what);
    return answer ? answer(what) : ok;
  }
};

struct Launch : Launcher {
  std::vector<std::vector<std::string>> started;
  bool Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return true;
  }
  bool HandOver(const std::vector<std::string>&, int&) override { return false; }
};

struct Sessions : SessionManager {
  std::vector<std::string> calls;
  bool QueryPermission(PowerAction, std::string* answer) override {
    *answer = "yes";
    return true;
  }
  bool Request(PowerAction a) override {
    calls.push_back(a == PowerAction::kReboot ? "reboot" : "power-off");
    return true;
  }
  bool TerminateOwnSession() override { return true; }
};

struct Boxes : MessageBoxes {
  void Alert(const std::string&) override {}
  void Show(const std::string&, const std::string&) override {}
  void ShowUnowned(const std::string&, const std::string&) override {}
};

struct FakeClock : MonotonicClock {
  int64_t now = 1000;
  int64_t NowMs() const override { return now; }
};

// Tells |*alive| whether the sequence still listens.
struct FakeWatch : NetworkWatch {
  explicit FakeWatch(bool* alive) : alive_(alive) { *alive_ = true; }
  ~FakeWatch() override { *alive_ = false; }
  bool* alive_;
};

struct StageCase {
  const char* name;
  void (*configure)(GeneralSettings&);
  std::vector<std::string> first_tick;
};

void PrintTo(const StageCase& c, std::ostream* os) {
  *os << c.name;
}

class CheckSequenceAloneStages : public testing::TestWithParam<StageCase> {};

// A stage runs only when its setting names something; the connection stage always runs.
TEST_P(CheckSequenceAloneStages, DerivedFromTheSettingsRunInOrder) {
  CAppSettings settings;
  GetParam().configure(settings.General);
  BareView view;
  Probes probes;
  Launch launcher;
  Sessions sessions;
  Boxes boxes;
  CCheckSequence sequence(settings, view, DlgServices{&probes, &launcher, &sessions, &boxes});
  sequence.DeriveStages();
  sequence.OnTimer(ID_CHECK_TIMER);
  EXPECT_EQ(probes.calls, GetParam().first_tick);
  EXPECT_EQ(view.ended, IDOK);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckSequenceAloneStages,
    testing::Values(StageCase{"nothing configured", [](GeneralSettings&) {}, {"connected"}},
                    StageCase{"address prefix",
                              [](GeneralSettings& g) { g.IPAddress = "10."; },
                              {"connected", "address"}},
                    StageCase{"every stage",
                              [](GeneralSettings& g) {
                                g.IPAddress = "10.";
                                g.ResolveHost = "r.example";
                                g.PingHost = "p.example";
                                g.ConnectHost = "c.example:443";
                                g.CheckURL = "http://u.example/";
                              },
                              {"connected", "address", "resolve r.example", "ping p.example",
                               "connect c.example:443", "fetch http://u.example/"}}));

TEST(CheckSequenceAlone, TimesOutAfterWaitTimeTicksThenRunsTheFailureAction) {
  CAppSettings settings;
  settings.General.WaitTime = 2;
  settings.General.FailAction = "Reboot";
  settings.Status.TimedOut = "timed out";
  settings.Status.CheckingNetwork = "net";
  BareView view;
  Probes probes;
  probes.ok = false;
  Launch launcher;
  Sessions sessions;
  Boxes boxes;
  CCheckSequence sequence(settings, view, DlgServices{&probes, &launcher, &sessions, &boxes});
  sequence.DeriveStages();
  for (int tick = 1; tick <= 2; ++tick) sequence.OnTimer(ID_CHECK_TIMER);
  EXPECT_EQ(view.ended, -100);
  sequence.OnTimer(ID_CHECK_TIMER + 1);  // another timer: nothing
  EXPECT_EQ(sequence.m_nTicks, 2);
  sequence.OnTimer(ID_CHECK_TIMER);
  EXPECT_EQ(view.log,
            (std::vector<std::string>{"status:net 1", "status:net 2", "status:net 3", "kill:1001",
                                      "status:timed out", "message-window", "end:2"}));
  EXPECT_EQ(sessions.calls, std::vector<std::string>{"reboot"});
  EXPECT_TRUE(launcher.started.empty());
  // Once ended, neither a tick nor Cancel touches the window again.
  sequence.OnTimer(ID_CHECK_TIMER);
  sequence.OnCancelClicked();
  EXPECT_EQ(view.log.size(), 7u);
}

// Every text the sequence counts keeps its count at the end of the line: after a text with
// right-to-left characters the count stands in a first-strong isolate, the redirect's note
// after it; left-to-right texts get a plain blank and the count.
TEST(CheckSequenceAlone, ACountAfterRightToLeftTextIsIsolated) {
  struct Redirected : Probes {
    bool CanFetch(const std::string& url, std::string& redirected_to) override {
      redirected_to = "portal.example";
      Called("fetch " + url);
      return false;
    }
  };
  CAppSettings settings;
  settings.General.CheckURL = "http://u.example/";
  settings.Status.CheckingNetwork = "net";
  settings.Status.CheckingURL = "\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94";  // Hebrew
  BareView view;
  Redirected probes;
  Launch launcher;
  Sessions sessions;
  Boxes boxes;
  CCheckSequence sequence(settings, view, DlgServices{&probes, &launcher, &sessions, &boxes});
  sequence.DeriveStages();
  sequence.OnTimer(ID_CHECK_TIMER);
  EXPECT_EQ(view.log, (std::vector<std::string>{
                          "status:net 1",
                          "status:\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94 \xe2\x81\xa8"
                          "1\xe2\x81\xa9",
                          "status:\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94 \xe2\x81\xa8"
                          "1\xe2\x81\xa9 (redirected to portal.example)",
                      }));
}

// A run with every optional stage but the URL, listening, on a fake clock; the connected
// query passes and the other probes answer |pass| for the stages named in it.
struct Reacting {
  CAppSettings settings;
  BareView view;
  Probes probes;
  Launch launcher;
  Sessions sessions;
  Boxes boxes;
  FakeClock clock;
  bool listening = false;
  std::unique_ptr<CCheckSequence> sequence;

  // |configure| adds to the stages before they are derived.
  explicit Reacting(int wait_time = 0, void (*configure)(GeneralSettings&) = nullptr) {
    settings.General.ResolveHost = "r.example";
    if (configure) configure(settings.General);
    settings.General.WaitTime = wait_time;
    settings.General.Application = "app";
    settings.Status.CheckingNetwork = "net";
    settings.Status.ResolvingHost = "resolve";
    settings.Status.InternetConnected = "connected";
    settings.Status.StartingApplication = "starting";
    settings.Status.TimedOut = "timed out";
    probes.ok = false;
    DlgServices services{&probes, &launcher, &sessions, &boxes};
    services.clock = &clock;
    sequence = std::make_unique<CCheckSequence>(settings, view, services);
    sequence->DeriveStages();
    sequence->Watch(std::make_unique<FakeWatch>(&listening));
    view.listening = &listening;
  }
  // The connected query passes from now on, and the resolver answers |ok|.
  void Answer(bool ok) { probes.ok = ok; }
  void Tick() { sequence->OnTimer(ID_CHECK_TIMER); }
  void Wake() { sequence->OnTimer(ID_ATTEMPT_TIMER); }
  std::vector<std::string> TakeLog() { return std::exchange(view.log, {}); }
};

TEST(CheckSequenceReaction, AnAttemptThatPassesEndsTheRunOnTheCurrentTick) {
  Reacting run;
  run.Tick();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"status:net 1"});
  run.Answer(true);
  run.sequence->OnNetworkChange();
  // Never from inside the change's handler: a wake-up, at once.
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"set:1010/1"});
  run.probes.calls.clear();
  run.Wake();
  EXPECT_EQ(run.probes.calls, (std::vector<std::string>{"connected", "resolve r.example"}));
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"kill:1010", "status:net 1", "status:resolve 1", "kill:1001",
                                      "status:connected", "status:starting", "end:1"}));
  EXPECT_EQ(run.sequence->m_nTicks, 1);
  EXPECT_EQ(run.launcher.started.size(), 1u);
  EXPECT_FALSE(run.listening);
}

TEST(CheckSequenceReaction, AFailedAttemptShowsOnlyItsStageTextsAndKeepsTheTimeOut) {
  Reacting run(/*wait_time=*/1);
  run.Tick();
  run.TakeLog();
  run.sequence->OnNetworkChange();
  run.Wake();
  // Not a tick: no count, no time-out although the count already equals the wait time.
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"set:1010/1", "kill:1010", "status:net 1"}));
  EXPECT_EQ(run.sequence->m_nTicks, 1);
  EXPECT_TRUE(run.listening);
  run.Tick();
  // Listening stopped before the message window opened (the view would say "listening"
  // otherwise): a change while it shows must not try the stages behind it.
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"status:net 2", "kill:1001", "status:timed out",
                                      "message-window", "end:2"}));
  // Later changes do nothing.
  EXPECT_FALSE(run.listening);
  run.sequence->OnNetworkChange();
  run.Wake();
  EXPECT_TRUE(run.TakeLog().empty());
}

TEST(CheckSequenceReaction, BurstsFoldIntoOneAttemptPer100Ms) {
  Reacting run;
  run.Tick();
  run.TakeLog();
  run.sequence->OnNetworkChange();
  run.sequence->OnNetworkChange();  // the wake-up is set already
  run.Wake();
  run.clock.now += 30;
  run.sequence->OnNetworkChange();
  run.sequence->OnNetworkChange();
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"set:1010/1", "kill:1010", "status:net 1", "set:1010/70"}));
  // A wake-up that comes early (a coarse system timer) waits out the rest.
  run.clock.now += 50;
  run.Wake();
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"kill:1010", "set:1010/20"}));
  run.clock.now += 20;
  run.Wake();
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"kill:1010", "status:net 1"}));
  // Everything was acted on: no further wake-up.
  run.Wake();
  EXPECT_TRUE(run.TakeLog().empty());
}

TEST(CheckSequenceReaction, NoAttemptBeforeTheFirstTickOrDuringATick) {
  Reacting run;
  // Before tick 1 there is no number for the texts; the tick tries everything anyway.
  run.sequence->OnNetworkChange();
  run.Tick();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"status:net 1"});
  // A change while tick 2 blocks in a probe waits for the tick to end, then has its attempt.
  run.view.on_input = [&run] {
    run.sequence->OnNetworkChange();
    run.Wake();  // a wake-up that falls due inside the tick does nothing
  };
  run.Tick();
  run.view.on_input = nullptr;
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"status:net 2", "set:1010/1"}));
  run.Answer(true);
  run.Wake();
  EXPECT_EQ(run.TakeLog().back(), "end:1");
  EXPECT_EQ(run.sequence->m_nTicks, 2);
}

TEST(CheckSequenceReaction, ATickThatFallsDueInsideAnAttemptOvertakesIt) {
  Reacting run;
  run.Tick();
  run.TakeLog();
  run.Answer(true);
  run.sequence->OnNetworkChange();
  // The tick comes at the attempt's first pause, before its connected query.
  bool ticked = false;
  run.view.on_input = [&] {
    if (ticked) return;
    ticked = true;
    run.Tick();
  };
  run.probes.calls.clear();
  run.Wake();
  // The tick ran the stages once, numbered 2, and ended the run; the attempt probed nothing.
  EXPECT_EQ(run.probes.calls, (std::vector<std::string>{"connected", "resolve r.example"}));
  EXPECT_EQ(run.sequence->m_nTicks, 2);
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"set:1010/1", "kill:1010", "status:net 1", "status:net 2",
                                      "status:resolve 2", "kill:1001", "status:connected",
                                      "status:starting", "end:1"}));
  EXPECT_EQ(run.launcher.started.size(), 1u);
}

// The tick falls due while the attempt's own probe of a stage blocks (its message box), and
// the tick passes that stage. The attempt's answer, which comes after, must not undo the
// pass: the stage is not tried again.
TEST(CheckSequenceReaction, ATickInsideAnAttemptsProbeKeepsItsPass) {
  const struct {
    const char* probe;  // the call the tick comes in
    std::vector<std::string> next_tick;
  } cases[] = {
      {"connected",
       {"address", "resolve r.example", "ping p.example", "connect c.example:443",
        "fetch http://u.example/"}},
      {"address",
       {"resolve r.example", "ping p.example", "connect c.example:443", "fetch http://u.example/"}},
      {"resolve r.example",
       {"address", "ping p.example", "connect c.example:443", "fetch http://u.example/"}},
      {"ping p.example",
       {"address", "resolve r.example", "connect c.example:443", "fetch http://u.example/"}},
      {"connect c.example:443",
       {"address", "resolve r.example", "ping p.example", "fetch http://u.example/"}},
      {"fetch http://u.example/",
       {"address", "resolve r.example", "ping p.example", "connect c.example:443"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    Reacting run(0, [](GeneralSettings& g) {
      g.IPAddress = "10.";
      g.PingHost = "p.example";
      g.ConnectHost = "c.example:443";
      g.CheckURL = "http://u.example/";
    });
    const std::string probe = c.probe;
    bool attempting = false;
    bool ticked = false;
    // Every stage but the connected one fails, so the run goes on, except the stage under
    // test: it fails until the tick inside the attempt, which it passes.
    run.probes.answer = [&](const std::string& what) {
      if (what != probe) return what == "connected";
      if (attempting && !ticked) {
        ticked = true;
        run.Tick();
        return false;
      }
      return ticked;
    };
    run.Tick();
    run.sequence->OnNetworkChange();
    attempting = true;
    run.Wake();
    ASSERT_TRUE(ticked);
    EXPECT_EQ(run.sequence->m_nTicks, 2);
    run.probes.calls.clear();
    run.Tick();
    EXPECT_EQ(run.probes.calls, c.next_tick);
    EXPECT_EQ(run.view.ended, -100);
  }
}

TEST(CheckSequenceReaction, ListeningStopsWhenTheRunEndsOrNothingIsPending) {
  Reacting cancelled;
  cancelled.Tick();
  cancelled.sequence->OnCancelClicked();
  EXPECT_FALSE(cancelled.listening);

  Reacting stopped;
  stopped.sequence->OnStopRequest();
  EXPECT_FALSE(stopped.listening);

  Reacting passed;
  passed.Answer(true);
  passed.Tick();
  EXPECT_EQ(passed.view.ended, IDOK);
  EXPECT_FALSE(passed.listening);
  // A watch handed over after the end is dropped at once.
  bool late = false;
  passed.sequence->Watch(std::make_unique<FakeWatch>(&late));
  EXPECT_FALSE(late);
  EXPECT_FALSE(passed.sequence->Watching());
}

// A message window that lost its display ends the run with -1, and the failure action, which
// would follow a closed window, does not.
TEST(CheckSequenceAlone, AMessageWindowThatLostItsDisplayEndsWithoutTheFailureAction) {
  CAppSettings settings;
  settings.General.WaitTime = 1;
  settings.General.FailAction = "Reboot";
  BareView view;
  view.message_result = kMessageWindowLostDisplay;
  Probes probes;
  probes.ok = false;
  Launch launcher;
  Sessions sessions;
  Boxes boxes;
  CCheckSequence sequence(settings, view, DlgServices{&probes, &launcher, &sessions, &boxes});
  sequence.DeriveStages();
  for (int tick = 1; tick <= 2; ++tick) sequence.OnTimer(ID_CHECK_TIMER);
  EXPECT_EQ(view.ended, -1);
  EXPECT_TRUE(sessions.calls.empty());
}

}  // namespace
