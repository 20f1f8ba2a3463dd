// The check sequence on its own, against a bare CheckView: no window, no initialisation.
// ui/uplinker_dlg_test.cc drives it through the whole progress window.
#include "check/check_sequence.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "check/check_view.h"
#include "check/launch.h"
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
  void KillTimer(unsigned id) override { log.push_back("kill:" + std::to_string(id)); }
  void EndDialog(int result) override {
    ended = result;
    log.push_back("end:" + std::to_string(result));
  }
  bool HandlePendingInput() override { return ended == -100; }
  int RunMessageWindow(const CAppSettings&) override {
    log.push_back("message-window");
    return message_result;
  }
};

// Every stage is reached, and each answers |ok|.
struct Probes : NetworkProbes {
  bool ok = true;
  std::vector<std::string> calls;
  bool IsConnected() override { return Called("connected"); }
  bool GetLocalAddress(std::string& address) override {
    address = "10.1.2.3";
    calls.push_back("address");
    return true;
  }
  bool CanResolve(const std::string& host) override { return Called("resolve " + host); }
  bool CanPing(const std::string& host) override { return Called("ping " + host); }
  bool CanConnect(const std::string& host) override { return Called("connect " + host); }
  bool CanFetch(const std::string& url, std::string&) override { return Called("fetch " + url); }
  bool Called(const std::string& what) {
    calls.push_back(what);
    return ok;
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
