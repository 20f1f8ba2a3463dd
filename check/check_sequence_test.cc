// The check sequence on its own, against a bare CheckView: no window, no initialisation.
// ui/uplinker_dlg_test.cc drives it through the whole progress window.
#include "check/check_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/message_box.h"
#include "check/check_view.h"
#include "check/fake_probes.h"
#include "check/fake_session_manager.h"
#include "check/launch.h"
#include "check/network_watch.h"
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
  // Set: whether the sequence listens, told at the moment the message window opens.
  const bool* listening = nullptr;
  // Runs inside the message window, as what its nested loop dispatches (ticks, answers,
  // Retry clicks); the window then ends with |message_result| unless it was closed.
  std::function<void()> during_message;
  bool message_closed = false;
  int RunMessageWindow(const CAppSettings&) override {
    log.push_back(listening && *listening ? "message-window (listening)" : "message-window");
    message_closed = false;
    if (during_message) std::exchange(during_message, nullptr)();
    return message_result;
  }
  void CloseMessageWindow() override {
    message_closed = true;
    log.push_back("close-message");
  }
  void UpdateMessageWindow(const std::string&) override { log.push_back("update-message"); }
  bool portal_opens = true;
  bool OpenPortalWindow(const std::string& url, const std::string& host,
                        const CAppSettings&) override {
    log.push_back("open-portal:" + url + " " + host);
    return portal_opens;
  }
  void ClosePortalWindow() override { log.push_back("close-portal"); }
  // What has reached the program but not its handlers yet: handed to them at the next call.
  std::function<void()> pending_input;
  int input_checks = 0;
  void TakePendingInput() override {
    ++input_checks;
    if (pending_input) std::exchange(pending_input, nullptr)();
  }
};

// Each probe started, as "connected", "address" or the stage's word and its target.
std::vector<std::string> Calls(const FakeProbes& probes) {
  static const PerStage<const char*> kWords = [] {
    PerStage<const char*> words;
    words[Stage::kConnected] = "connected";
    words[Stage::kAddress] = "address";
    words[Stage::kResolve] = "resolve ";
    words[Stage::kPing] = "ping ";
    words[Stage::kConnect] = "connect ";
    words[Stage::kURL] = "fetch ";
    return words;
  }();
  std::vector<std::string> calls;
  // The address stage's target is the prefix, which the probe does not need.
  for (const FakeProbes::Started& s : probes.started) {
    const char* word = kWords[s.stage] ? kWords[s.stage] : StageOf(s.stage).name;
    calls.push_back(word + (s.stage == Stage::kAddress ? "" : s.target));
  }
  return calls;
}

struct Launch : Launcher {
  std::vector<std::vector<std::string>> started;
  bool Start(const std::vector<std::string>& argv) override {
    started.push_back(argv);
    return true;
  }
  bool HandOver(const std::vector<std::string>&, int&) override { return false; }
};

// Records the boxes; |during| runs while one is open, as what the box's own loop dispatches.
struct Boxes : MessageBoxes {
  std::vector<std::string> shown;
  std::function<void()> during;
  void Alert(const std::string& text) override { Record("alert:" + text); }
  void Show(const std::string& text, const std::string& caption) override {
    Record(caption + text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    Record("unowned:" + caption + text);
  }
  void Record(const std::string& box) {
    shown.push_back(box);
    if (during) during();
  }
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

ProbeResult Pass(Stage stage, const std::string&) {
  return {ProbeOutcome::kPassed, stage == Stage::kAddress ? "10.1.2.3" : ""};
}
ProbeResult Fail(Stage, const std::string&) {
  return {ProbeOutcome::kFailed, "no"};
}

// A sequence over fakes; |configure| sets the stages up before they are derived.
struct Sequence {
  CAppSettings settings;
  BareView view;
  FakeProbes probes;
  Launch launcher;
  FakeSessionManager sessions;
  Boxes boxes;
  FakeClock clock;
  bool listening = false;
  std::unique_ptr<CCheckSequence> sequence;

  explicit Sequence(void (*configure)(CAppSettings&) = nullptr, bool watch = false) {
    settings.Status.CheckingNetwork = "net";
    settings.Status.CheckingIPAddress = "address";
    settings.Status.ResolvingHost = "resolve";
    settings.Status.PingingHost = "ping";
    settings.Status.ConnectingHost = "connect";
    settings.Status.CheckingURL = "url";
    settings.Status.InternetConnected = "connected";
    settings.Status.StartingApplication = "starting";
    settings.Status.TimedOut = "timed out";
    if (configure) configure(settings);
    DlgServices services{&probes, &launcher, &sessions, &boxes};
    services.clock = &clock;
    sequence = std::make_unique<CCheckSequence>(settings, view, services);
    sequence->DeriveStages();
    if (watch) sequence->Watch(std::make_unique<FakeWatch>(&listening));
    view.listening = &listening;
  }
  // A tick whose probes answer at once.
  void Tick() {
    sequence->OnTimer(ID_CHECK_TIMER);
    probes.Drain();
  }
  // A tick that leaves its probes out.
  void TickOnly() { sequence->OnTimer(ID_CHECK_TIMER); }
  void Wake() {
    sequence->OnTimer(ID_ATTEMPT_TIMER);
    probes.Drain();
  }
  std::vector<std::string> TakeLog() { return std::exchange(view.log, {}); }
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
  FakeProbes probes;
  Launch launcher;
  FakeSessionManager sessions;
  Boxes boxes;
  CCheckSequence sequence(settings, view, DlgServices{&probes, &launcher, &sessions, &boxes});
  sequence.DeriveStages();
  sequence.OnTimer(ID_CHECK_TIMER);
  // One probe at a time: the next starts once the one before has answered.
  EXPECT_EQ(probes.out(), 1u);
  probes.Drain();
  EXPECT_EQ(Calls(probes), GetParam().first_tick);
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
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 2;
    s.General.FailAction = "Reboot";
  });
  run.probes.answer = Fail;
  for (int tick = 1; tick <= 2; ++tick) run.Tick();
  EXPECT_EQ(run.view.ended, -100);
  run.sequence->OnTimer(ID_CHECK_TIMER + 1);  // another timer: nothing
  EXPECT_EQ(run.sequence->m_nTicks, 2);
  run.Tick();
  // The failure action's answers are still out: the run ends once they have come.
  EXPECT_EQ(run.view.ended, -100);
  run.sessions.AnswerAll();
  EXPECT_EQ(run.view.log,
            (std::vector<std::string>{"status:net 1", "status:net 2", "status:net 3", "kill:1001",
                                      "status:timed out", "message-window", "end:2"}));
  EXPECT_EQ(run.sessions.calls, (std::vector<std::string>{"CanReboot", "Reboot"}));
  EXPECT_TRUE(run.launcher.started.empty());
  // Once ended, neither a tick nor Cancel touches the window again.
  run.Tick();
  run.sequence->OnCancelClicked();
  EXPECT_EQ(run.view.log.size(), 7u);
}

// Every text the sequence counts keeps its count at the end of the line: after a text with
// right-to-left characters the count stands in a first-strong isolate, the redirect's note
// after it; left-to-right texts get a plain blank and the count.
TEST(CheckSequenceAlone, ACountAfterRightToLeftTextIsIsolated) {
  Sequence run([](CAppSettings& s) {
    s.General.CheckURL = "http://u.example/";
    s.Status.CheckingURL = "\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94";  // Hebrew
  });
  run.probes.answer = [](Stage stage, const std::string&) {
    return stage == Stage::kURL ? ProbeResult{ProbeOutcome::kRedirected, "portal.example"}
                                : ProbeResult{ProbeOutcome::kPassed, ""};
  };
  run.Tick();
  EXPECT_EQ(run.view.log, (std::vector<std::string>{
                              "status:net 1",
                              "status:\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94 \xe2\x81\xa8"
                              "1\xe2\x81\xa9",
                              "status:\xd7\x91\xd7\x93\xd7\x99\xd7\xa7\xd7\x94 \xe2\x81\xa8"
                              "1\xe2\x81\xa9 (redirected to portal.example)",
                          }));
}

// Every answer but a pass fails the stage for this tick: it is tried again on the next.
TEST(CheckSequenceAlone, EveryOutcomeButAPassIsAFailure) {
  for (ProbeOutcome outcome : {ProbeOutcome::kFailed, ProbeOutcome::kTimedOut, ProbeOutcome::kBusy,
                               ProbeOutcome::kRedirected}) {
    SCOPED_TRACE(static_cast<int>(outcome));
    Sequence run([](CAppSettings& s) {
      s.General.ResolveHost = "r.example";
      s.General.PingHost = "p.example";
    });
    run.probes.answer = [outcome](Stage stage, const std::string& target) {
      return stage == Stage::kResolve ? ProbeResult{outcome, "why"} : Pass(stage, target);
    };
    run.Tick();
    EXPECT_FALSE(run.sequence->Passed(Stage::kResolve));
    EXPECT_TRUE(run.sequence->Passed(Stage::kPing));
    run.probes.started.clear();
    run.Tick();
    EXPECT_EQ(Calls(run.probes), std::vector<std::string>{"resolve r.example"});
    EXPECT_EQ(run.view.ended, -100);
  }
}

// A tick that falls due while a probe is out counts and shows its number on that stage; it
// starts no probe. The pass goes on from where it is, numbered by the current tick.
TEST(CheckSequenceAlone, ATickWhileAProbeIsOutCountsAndStartsNothing) {
  Sequence run([](CAppSettings& s) {
    s.General.ResolveHost = "r.example";
    s.General.PingHost = "p.example";
  });
  run.TickOnly();
  ASSERT_TRUE(run.probes.Answer(Stage::kConnected, ProbeOutcome::kPassed));
  ASSERT_TRUE(run.probes.Out(Stage::kResolve));
  run.TickOnly();
  run.TickOnly();
  EXPECT_EQ(run.sequence->m_nTicks, 3);
  EXPECT_EQ(Calls(run.probes), (std::vector<std::string>{"connected", "resolve r.example"}));
  EXPECT_EQ(run.probes.out(), 1u);
  run.probes.Answer(Stage::kResolve, ProbeOutcome::kFailed, "slow resolver");
  run.probes.Answer(Stage::kPing, ProbeOutcome::kFailed);
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"status:net 1", "status:resolve 1", "status:resolve 2",
                                      "status:resolve 3", "status:ping 3"}));
  // The next tick starts a pass of its own.
  run.probes.answer = Fail;
  run.Tick();
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"status:resolve 4", "status:ping 4"}));
}

// With a probe still out when tick W + 1 falls due, the time-out comes on time: the probe is
// dropped (its stage counts as failed) and its answer, should it come after all, changes
// nothing.
TEST(CheckSequenceAlone, TheTimeOutComesOnTimeWithAProbeOut) {
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 2;
    s.General.ResolveHost = "r.example";
    s.General.Application = "app";
  });
  run.TickOnly();
  run.probes.Answer(Stage::kConnected, ProbeOutcome::kPassed);
  run.TickOnly();
  EXPECT_EQ(run.view.ended, -100);
  run.TickOnly();
  EXPECT_EQ(run.probes.out(), 0u);
  EXPECT_EQ(run.probes.dropped(), 1);
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"status:net 1", "status:resolve 1", "status:resolve 2",
                                      "kill:1001", "status:timed out", "message-window", "end:2"}));
  EXPECT_FALSE(run.sequence->Passed(Stage::kResolve));
  run.probes.AnswerDropped(Stage::kResolve, {ProbeOutcome::kPassed, ""});
  EXPECT_TRUE(run.TakeLog().empty());
  EXPECT_TRUE(run.launcher.started.empty());
}

// Cancel and a stop request end the run at once, whatever is out: the probe in flight is
// dropped, nothing is started afterwards, and an answer that comes anyway changes nothing.
TEST(CheckSequenceAlone, CancelAndStopDropTheProbeInFlight) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "cancel");
    Sequence run(
        [](CAppSettings& s) {
          s.General.WaitTime = 1;
          s.General.FailAction = "reboot";
          s.General.Application = "app";
          s.General.PingHost = "p.example";
          s.General.ConnectHost = "c.example:1";
        },
        /*watch=*/true);
    run.TickOnly();
    run.probes.Answer(Stage::kConnected, ProbeOutcome::kPassed);
    ASSERT_TRUE(run.probes.Out(Stage::kPing));
    if (stop) {
      run.sequence->OnStopRequest();
    } else {
      run.sequence->OnCancelClicked();
    }
    EXPECT_EQ(run.probes.dropped(), 1);
    EXPECT_EQ(run.view.ended, IDCANCEL);
    EXPECT_FALSE(run.listening);
    run.TakeLog();
    run.probes.AnswerDropped(Stage::kPing, {ProbeOutcome::kPassed, ""});
    run.sequence->OnNetworkChange();
    run.Tick();
    run.Wake();
    EXPECT_EQ(run.probes.started.size(), 2u);
    EXPECT_TRUE(run.view.log.empty());
    EXPECT_TRUE(run.launcher.started.empty());
    EXPECT_TRUE(run.sessions.calls.empty());
  }
}

// A stop request (or a Cancel) while the failure action's requests are out ends the run at
// once: the request that would follow the answer is never made, and the answers that come
// change nothing.
TEST(CheckSequenceAlone, AStopDuringTheFailureActionRequestsNothingMore) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "cancel");
    Sequence run([](CAppSettings& s) {
      s.General.WaitTime = 1;
      s.General.FailAction = "shutdown";
    });
    run.probes.answer = Fail;
    run.Tick();
    run.Tick();
    ASSERT_EQ(run.sessions.calls, std::vector<std::string>{"CanPowerOff"});
    EXPECT_EQ(run.view.ended, -100);
    // The check timer has gone with the time-out: a tick that comes anyway does nothing.
    run.Tick();
    EXPECT_EQ(run.sequence->m_nTicks, 2);
    if (stop) {
      run.sequence->OnStopRequest();
    } else {
      run.sequence->OnCancelClicked();
    }
    EXPECT_EQ(run.view.ended, IDCANCEL);
    EXPECT_EQ(run.view.log.back(), "end:2");
    run.sessions.AnswerAll();
    EXPECT_EQ(run.sessions.calls, std::vector<std::string>{"CanPowerOff"});
    EXPECT_EQ(std::count(run.view.log.begin(), run.view.log.end(), "end:2"), 1);
    EXPECT_TRUE(run.boxes.shown.empty());
  }
}

// A Cancel or a stop that has reached the program when the run is about to act (start the
// application, hand it over, make a request of the failure action) is handled first and wins:
// nothing is started, no request is made, the run ends with 2. Each request is preceded by
// the check, the second of a reboot too.
TEST(CheckSequenceAlone, ACancelOrStopThatCameFirstWinsOverEveryAct) {
  struct Case {
    const char* name;
    void (*configure)(CAppSettings&);
    bool online;
    // The requests made before the input arrives.
    std::vector<std::string> requested_first;
  };
  const Case cases[] = {
      {"start", [](CAppSettings& s) { s.General.Application = "app"; }, true, {}},
      {"hand-over",
       [](CAppSettings& s) {
         s.General.Application = "app";
         s.General.ExecApplication = true;
       },
       true,
       {}},
      {"success without an application", [](CAppSettings&) {}, true, {}},
      {"reboot", [](CAppSettings& s) { s.General.FailAction = "reboot"; }, false, {}},
      {"log-off", [](CAppSettings& s) { s.General.FailAction = "logoff"; }, false, {}},
      {"reboot after its permission",
       [](CAppSettings& s) { s.General.FailAction = "reboot"; },
       false,
       {"CanReboot"}},
  };
  for (const Case& c : cases) {
    for (bool stop : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (stop ? ", stop" : ", cancel"));
      Sequence run(c.configure);
      run.settings.General.WaitTime = 1;
      run.probes.answer = c.online ? Pass : Fail;
      if (!c.online) run.Tick();
      EXPECT_EQ(run.view.input_checks, 0);
      const auto arrive = [&run, stop] {
        run.view.pending_input = [&run, stop] {
          if (stop) {
            run.sequence->OnStopRequest();
          } else {
            run.sequence->OnCancelClicked();
          }
        };
      };
      if (c.requested_first.empty()) arrive();
      run.Tick();
      ASSERT_EQ(run.sessions.calls, c.requested_first);
      if (!c.requested_first.empty()) {
        arrive();
        run.sessions.AnswerAll();
      }
      EXPECT_EQ(run.view.ended, IDCANCEL);
      EXPECT_EQ(run.view.log.back(), "end:2");
      EXPECT_TRUE(run.launcher.started.empty());
      EXPECT_TRUE(run.sequence->HandOverCommandLine().empty());
      EXPECT_EQ(run.sessions.calls, c.requested_first);
      EXPECT_TRUE(run.boxes.shown.empty());
    }
  }
}

// Once the exit itself has been requested, a stop or a Cancel changes nothing: the run ends
// with the message window's result when the request has been answered.
TEST(CheckSequenceAlone, AStopAfterTheExitRequestChangesNothing) {
  for (const char* action : {"reboot", "logoff"}) {
    for (bool stop : {false, true}) {
      SCOPED_TRACE(std::string(action) + (stop ? ", stop" : ", cancel"));
      Sequence run([](CAppSettings& s) { s.General.WaitTime = 1; });
      run.settings.General.FailAction = action;
      run.view.message_result = 201;
      run.probes.answer = Fail;
      run.Tick();
      run.Tick();
      if (std::string(action) == "reboot") run.sessions.AnswerOne();  // CanReboot: yes
      ASSERT_EQ(run.sessions.pending(), 1u);
      if (stop) {
        run.sequence->OnStopRequest();
      } else {
        run.sequence->OnCancelClicked();
      }
      EXPECT_EQ(run.view.ended, -100);
      run.sessions.AnswerAll();
      EXPECT_EQ(run.view.ended, 201);
    }
  }
}

// An echo without an ICMP socket shows the old message box and fails the stage; the pass
// goes on once the box has closed. A tick that falls due while the box is open counts
// without a probe of its own, and one that is the time-out ends the run there.
TEST(CheckSequenceAlone, TheIcmpBoxWithATickWhileItIsOpen) {
  for (int wait : {0, 2}) {
    SCOPED_TRACE(wait);
    Sequence run([](CAppSettings& s) {
      s.General.PingHost = "p.example";
      s.General.ConnectHost = "c.example:1";
    });
    run.settings.General.WaitTime = wait;
    run.probes.answer = [](Stage stage, const std::string& target) {
      if (stage == Stage::kPing) return ProbeResult{ProbeOutcome::kNoIcmp, ""};
      return stage == Stage::kConnected ? Pass(stage, target) : Fail(stage, target);
    };
    run.Tick();
    run.TakeLog();
    run.probes.started.clear();
    run.boxes.during = [&run] {
      EXPECT_TRUE(run.sequence->Probing());
      run.sequence->OnTimer(ID_CHECK_TIMER);
    };
    run.probes.answer = [](Stage stage, const std::string& target) {
      return stage == Stage::kPing ? ProbeResult{ProbeOutcome::kNoIcmp, ""} : Pass(stage, target);
    };
    run.TickOnly();  // tick 2: the echo answers, the box opens, tick 3 falls due in it
    run.probes.Drain();
    run.boxes.during = nullptr;
    EXPECT_EQ(run.boxes.shown, (std::vector<std::string>{"unowned:Error:Could not load ICMP.DLL",
                                                         "unowned:Error:Could not load ICMP.DLL"}));
    EXPECT_EQ(run.sequence->m_nTicks, 3);
    EXPECT_FALSE(run.sequence->Passed(Stage::kPing));
    if (wait == 0) {
      EXPECT_EQ(Calls(run.probes),
                (std::vector<std::string>{"ping p.example", "connect c.example:1"}));
      EXPECT_EQ(run.TakeLog(),
                (std::vector<std::string>{"status:ping 2", "status:ping 3", "status:connect 3"}));
      EXPECT_TRUE(run.sequence->Passed(Stage::kConnect));
    } else {
      // Tick 3 is the time-out: the pass goes no further.
      EXPECT_EQ(Calls(run.probes), std::vector<std::string>{"ping p.example"});
      EXPECT_EQ(run.TakeLog(),
                (std::vector<std::string>{"status:ping 2", "kill:1001", "status:timed out",
                                          "message-window", "end:2"}));
    }
  }
}

// A run with a resolve stage, listening, on a fake clock; every probe fails until Answer.
struct Reacting : Sequence {
  explicit Reacting(int wait_time = 0)
      : Sequence(
            [](CAppSettings& s) {
              s.General.ResolveHost = "r.example";
              s.General.Application = "app";
            },
            /*watch=*/true) {
    settings.General.WaitTime = wait_time;
    probes.answer = Fail;
  }
  // The probes answer |ok| from now on.
  void Answer(bool ok) {
    if (ok) {
      probes.answer = Pass;
    } else {
      probes.answer = Fail;
    }
  }
};

TEST(CheckSequenceReaction, AnAttemptThatPassesEndsTheRunOnTheCurrentTick) {
  Reacting run;
  run.Tick();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"status:net 1"});
  run.Answer(true);
  run.sequence->OnNetworkChange();
  // Never from inside the change's handler: a wake-up, at once.
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"set:1010/1"});
  run.probes.started.clear();
  run.Wake();
  EXPECT_EQ(Calls(run.probes), (std::vector<std::string>{"connected", "resolve r.example"}));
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

TEST(CheckSequenceReaction, NoAttemptBeforeTheFirstTickOrWhileAPassIsOut) {
  Reacting run;
  // Before tick 1 there is no number for the texts; the tick tries everything anyway.
  run.sequence->OnNetworkChange();
  run.Tick();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"status:net 1"});
  // A change while tick 2's probe is out waits for the pass to end, then has its attempt.
  run.TickOnly();
  run.sequence->OnNetworkChange();
  run.sequence->OnTimer(ID_ATTEMPT_TIMER);  // a wake-up that falls due meanwhile does nothing
  EXPECT_EQ(run.probes.started.size(), 2u);
  run.probes.Drain();
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"status:net 2", "set:1010/1"}));
  run.Answer(true);
  run.Wake();
  EXPECT_EQ(run.TakeLog().back(), "end:1");
  EXPECT_EQ(run.sequence->m_nTicks, 2);
}

// A tick that falls due while an attempt's probe is out counts, and starts nothing: the
// attempt goes on, numbered from then on by the new tick, and its pass ends the run.
TEST(CheckSequenceReaction, ATickWhileAnAttemptIsOutCountsAndStartsNothing) {
  Reacting run;
  run.Tick();
  run.TakeLog();
  run.Answer(true);
  run.sequence->OnNetworkChange();
  run.probes.started.clear();
  run.sequence->OnTimer(ID_ATTEMPT_TIMER);
  ASSERT_TRUE(run.probes.Out(Stage::kConnected));
  run.TickOnly();
  EXPECT_EQ(run.sequence->m_nTicks, 2);
  run.probes.Drain();
  EXPECT_EQ(Calls(run.probes), (std::vector<std::string>{"connected", "resolve r.example"}));
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"set:1010/1", "kill:1010", "status:net 1", "status:net 2",
                                      "status:resolve 2", "kill:1001", "status:connected",
                                      "status:starting", "end:1"}));
  EXPECT_EQ(run.launcher.started.size(), 1u);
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
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 1;
    s.General.FailAction = "Reboot";
  });
  run.view.message_result = kMessageWindowLostDisplay;
  run.probes.answer = Fail;
  for (int tick = 1; tick <= 2; ++tick) run.Tick();
  EXPECT_EQ(run.view.ended, -1);
  EXPECT_TRUE(run.sessions.calls.empty());
}

// Under the error page, with Message/KeepChecking: the checks go on, and a pass that
// passes every stage closes the page and ends as a success, without the failure action.
TEST(CheckSequenceUnderThePage, KeepCheckingEndsAsASuccessWhenTheNetworkComesBack) {
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 1;
    s.General.FailAction = "Reboot";
    s.General.Application = "app";
    s.Message.KeepChecking = 1;
  });
  run.probes.answer = Fail;
  run.view.during_message = [&run] {
    run.TakeLog();
    run.Tick();  // tick 3: still nothing; the page is given the new report
    EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"update-message"});
    run.probes.answer = Pass;
    run.Tick();
  };
  run.Tick();
  run.Tick();  // tick 2: the time-out
  EXPECT_EQ(run.TakeLog(),
            (std::vector<std::string>{"kill:1001", "close-message", "status:connected",
                                      "status:starting", "end:1"}));
  EXPECT_EQ(run.sequence->m_nTicks, 4);
  EXPECT_EQ(run.launcher.started.size(), 1u);
  EXPECT_TRUE(run.sessions.calls.empty());
}

// Without KeepChecking nothing is tried behind the page, as before; when it ends (its
// countdown, a click) the failure action follows.
TEST(CheckSequenceUnderThePage, WithoutKeepCheckingTicksUnderThePageTryNothing) {
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 1;
    s.General.FailAction = "Reboot";
  });
  run.probes.answer = Fail;
  run.view.during_message = [&run] {
    run.probes.started.clear();
    run.probes.answer = Pass;
    run.Tick();
    EXPECT_TRUE(run.probes.started.empty());
  };
  run.Tick();
  run.Tick();
  run.sessions.AnswerAll();
  EXPECT_EQ(run.view.ended, 2);
  EXPECT_EQ(run.sessions.calls, (std::vector<std::string>{"CanReboot", "Reboot"}));
}

// A Retry click tries the pending stages at once, with or without KeepChecking: a pass
// closes the page and succeeds; a failure gives the page the new report and leaves it,
// and the failure action follows its end.
TEST(CheckSequenceUnderThePage, RetryTriesAtOnce) {
  for (const bool keep : {false, true}) {
    for (const bool network : {false, true}) {
      SCOPED_TRACE(std::string(keep ? "KeepChecking" : "default") +
                   (network ? ", network back" : ", no network"));
      Sequence run([](CAppSettings& s) {
        s.General.WaitTime = 1;
        s.General.FailAction = "Reboot";
        s.General.Application = "app";
      });
      run.settings.Message.KeepChecking = keep;
      run.probes.answer = Fail;
      run.view.during_message = [&run, network] {
        run.TakeLog();
        run.probes.started.clear();
        run.probes.answer = network ? Pass : Fail;
        run.sequence->OnRetry();
        EXPECT_EQ(Calls(run.probes), std::vector<std::string>{"connected"});
        run.probes.Drain();
      };
      run.Tick();
      run.Tick();
      run.sessions.AnswerAll();
      if (network) {
        EXPECT_EQ(run.TakeLog(),
                  (std::vector<std::string>{"kill:1001", "close-message", "status:connected",
                                            "status:starting", "end:1"}));
        EXPECT_TRUE(run.sessions.calls.empty());
      } else {
        const std::vector<std::string> after_page =
            keep ? std::vector<std::string>{"update-message", "kill:1001", "end:2"}
                 : std::vector<std::string>{"update-message", "end:2"};
        EXPECT_EQ(run.TakeLog(), after_page);
        EXPECT_EQ(run.sessions.calls, (std::vector<std::string>{"CanReboot", "Reboot"}));
      }
    }
  }
}

// A Retry while a pass is out gets a pass of its own after it, begun after the click; and
// a Retry is ignored before the page shows.
TEST(CheckSequenceUnderThePage, RetryWhileAPassIsOutTriesAgainAfterIt) {
  Sequence run([](CAppSettings& s) {
    s.General.WaitTime = 1;
    s.General.ResolveHost = "r.example";
    s.Message.KeepChecking = 1;
  });
  run.probes.answer = Fail;
  run.Tick();
  run.sequence->OnRetry();
  EXPECT_EQ(run.probes.out(), 0u);
  run.view.during_message = [&run] {
    run.TickOnly();
    ASSERT_TRUE(run.probes.Out(Stage::kConnected));
    run.sequence->OnRetry();
    run.probes.started.clear();
    run.probes.Answer(Stage::kConnected, ProbeOutcome::kFailed);
    // The click's own pass, at once.
    EXPECT_EQ(Calls(run.probes), std::vector<std::string>{"connected"});
    run.probes.answer = Pass;
    run.probes.Drain();
  };
  run.Tick();
  EXPECT_EQ(run.view.ended, IDOK);
}

// A run whose URL check meets a portal, with General/PortalLogin.
struct Portal : Sequence {
  Portal()
      : Sequence([](CAppSettings& s) {
          s.General.WaitTime = 2;
          s.General.CheckURL = "http://check.example/generate_204";
          s.General.FailAction = "Reboot";
          s.General.PortalLogin = 1;
          s.General.PortalWaitTime = 10;
        }) {
    probes.answer = [](Stage stage, const std::string& target) {
      if (stage != Stage::kURL) return Pass(stage, target);
      ProbeResult portal(ProbeOutcome::kRedirected, "login.example", Reason::kPortal);
      portal.page = "http://login.example/form?from=1";
      return portal;
    };
  }
};

// The log-in window opens at once, holds the time-out for PortalWaitTime from its opening,
// then closes for the normal path: the message window and the failure action.
TEST(CheckSequenceUnderThePage, AnOpenPortalWindowHoldsTheTimeOutForItsWaitTime) {
  Portal run;
  run.Tick();
  EXPECT_TRUE(run.sequence->PortalOpen());
  EXPECT_EQ(run.TakeLog()[2], "open-portal:http://login.example/form?from=1 login.example");
  for (int tick = 2; tick <= 6; ++tick) {
    run.clock.now += 1000;
    run.Tick();
  }
  EXPECT_EQ(run.view.ended, -100);
  EXPECT_EQ(run.sessions.calls.size(), 0u);
  run.clock.now += 5000;  // 10 s from the opening
  run.Tick();
  run.sessions.AnswerAll();
  const std::vector<std::string> log = run.TakeLog();
  ASSERT_GE(log.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()),
            (std::vector<std::string>{"close-portal", "kill:1001", "status:timed out",
                                      "message-window", "end:2"}));
  EXPECT_EQ(run.sessions.calls, (std::vector<std::string>{"CanReboot", "Reboot"}));
  EXPECT_FALSE(run.sequence->PortalOpen());
}

// Page loads in the log-in window lead to attempts at most every 2 s, from a timer of
// their own; a pass closes the window before the application starts.
TEST(CheckSequenceUnderThePage, PortalLoadsAttemptAtMostEvery2s) {
  Portal run;
  run.Tick();
  run.TakeLog();
  run.sequence->OnPortalLoaded();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"set:1011/1"});
  run.probes.started.clear();
  run.sequence->OnTimer(ID_PORTAL_TIMER);
  run.probes.Drain();
  EXPECT_EQ(Calls(run.probes), std::vector<std::string>{"fetch http://check.example/generate_204"});
  run.TakeLog();
  run.clock.now += 500;
  run.sequence->OnPortalLoaded();
  run.sequence->OnPortalLoaded();
  EXPECT_EQ(run.TakeLog(), std::vector<std::string>{"set:1011/1500"});
  run.clock.now += 1500;
  run.probes.answer = Pass;
  run.sequence->OnTimer(ID_PORTAL_TIMER);
  run.probes.Drain();
  EXPECT_EQ(run.TakeLog(), (std::vector<std::string>{"kill:1011", "status:url 1", "kill:1001",
                                                     "close-portal", "status:connected", "end:1"}));
}

// Closed by the person, the window lets the time-out come, and opens again only for a
// portal met more than a minute later; one that cannot open is not tried on every tick.
TEST(CheckSequenceUnderThePage, AClosedPortalWindowOpensAgainOnlyAfterAMinute) {
  Portal run;
  run.settings.General.WaitTime = 0;
  run.Tick();
  run.sequence->OnPortalClosed();
  EXPECT_FALSE(run.sequence->PortalOpen());
  run.TakeLog();
  run.clock.now += 60000;
  run.Tick();
  EXPECT_FALSE(run.sequence->PortalOpen());
  run.clock.now += 1;
  run.view.portal_opens = false;
  run.Tick();
  EXPECT_FALSE(run.sequence->PortalOpen());
  run.clock.now += 1000;
  run.Tick();
  const std::vector<std::string> log = run.TakeLog();
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& line) { return line.rfind("open-portal", 0) == 0; }),
      1);
}

}  // namespace
