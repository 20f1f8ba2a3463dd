// The run's account as the window logic drives it: the system-log lines and the readiness
// messages of whole runs, through the logic with fake probes, launcher and logind.
#include "check/run_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "check/fake_probes.h"
#include "check/fake_session_manager.h"
#include "check/launch.h"
#include "settings/app_settings.h"
#include "ui/html_dlg.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

namespace {

struct Lines : LogSink, ServiceNotifier {
  std::vector<std::string> log, notified;
  std::vector<LogPriority> priorities;
  std::vector<std::vector<LogField>> fields;
  void Write(LogPriority priority, const std::string& line,
             const std::vector<LogField>& line_fields) override {
    log.push_back(line);
    priorities.push_back(priority);
    fields.push_back(line_fields);
  }
  void Notify(const std::string& message) override { notified.push_back(message); }
  // How many lines had been written at the last Flush; 0 when none came.
  size_t flushed = 0;
  void Flush() override { flushed = log.size(); }
};

struct View : ProgressView {
  int ended = -100;
  int message_result = 2;
  void SetIcons() override {}
  void SetStatus(const std::string&) override {}
  void DisableCancel() override {}
  void MakeTopmost() override {}
  void Resize(int, int) override {}
  void Move(int, int) override {}
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override {}
  void EndDialog(int result) override { ended = result; }
  int RunMessageWindow(const CAppSettings&) override { return message_result; }
};

// Answers by tick: |fails_until| maps a probe to the last tick on which it fails, and the
// detail it gives then is |reasons[tick]| (or the one before it); "redirected to HOST" is a
// redirect to HOST.
struct TickProbes {
  const int* tick;
  std::map<std::string, int> fails_until;
  std::map<int, std::string> reasons;
  ProbeResult operator()(Stage stage) {
    static const PerStage<const char*> kProbe = [] {
      PerStage<const char*> names;
      names[Stage::kConnected] = "connected";
      names[Stage::kAddress] = "address";
      names[Stage::kResolve] = "resolve";
      names[Stage::kPing] = "ping";
      names[Stage::kConnect] = "connect";
      names[Stage::kURL] = "url";
      return names;
    }();
    if (stage == Stage::kAddress) return {ProbeOutcome::kPassed, "10.1.2.3"};
    if (*tick > fails_until[kProbe[stage]]) return {ProbeOutcome::kPassed, ""};
    auto it = reasons.upper_bound(*tick);
    const std::string reason = it == reasons.begin() ? "" : std::prev(it)->second;
    const std::string redirect = "redirected to ";
    if (reason.compare(0, redirect.size(), redirect) == 0) {
      return {ProbeOutcome::kRedirected, reason.substr(redirect.size())};
    }
    // "code|detail": a failure with a reason code.
    const size_t bar = reason.find('|');
    if (bar != std::string::npos) {
      return {ProbeOutcome::kFailed, reason.substr(bar + 1), ReasonByCode(reason.substr(0, bar))};
    }
    return {ProbeOutcome::kFailed, reason};
  }
};

// Starts when |starts|; a hand-over always fails, after reaching the exec (the hook runs)
// when |found|. A failure gives |reason|.
struct Launch : Launcher {
  bool starts = true;
  bool found = false;
  std::string reason = "No such file or directory";
  std::function<void()> hook;
  bool Start(const std::vector<std::string>&) override { return starts; }
  long LastPid() const override { return 4242; }
  void SetHandOverHook(std::function<void()> h) override { hook = std::move(h); }
  bool HandOver(const std::vector<std::string>&, int&) override {
    if (found && hook) hook();
    return false;
  }
  std::string FailureReason() const override { return reason; }
};

// Keeps every report written; fails every write when |fails|.
struct Reports : ReportWriter {
  bool fails = false;
  std::vector<std::string> paths, texts;
  NetworkFacts Facts() override {
    NetworkFacts facts;
    InterfaceFacts eth0;
    eth0.name = "eth0";
    eth0.carrier = true;
    eth0.addresses = {"10.1.2.3", "fe80::1"};
    InterfaceFacts lo;
    lo.name = "lo";
    lo.loopback = true;
    facts.interfaces = {lo, eth0};
    facts.gateways = {"10.1.2.1", "fe80::a%eth0"};
    facts.nameservers = {"10.1.2.53"};
    return facts;
  }
  bool Write(const std::string& path, const std::string& text, std::string& why) override {
    paths.push_back(path);
    texts.push_back(text);
    why = "Read-only file system";
    return !fails;
  }
};

struct Boxes : MessageBoxes {
  void Alert(const std::string&) override {}
  void Show(const std::string&, const std::string&) override {}
  void ShowUnowned(const std::string&, const std::string&) override {}
};

struct NoRegistry : Registry {
  std::unique_ptr<RegistryKey> Open(RegRoot, const std::string&) const override { return nullptr; }
};

class RunLogTest : public ::testing::Test {
 protected:
  RunLogTest() {
    settings.m_strIniPath = "/etc/uplinker/kiosk.ini";
    FileProfile ini;
    settings.Load(ini, NoRegistry());
    answers.tick = &tick;
    probes.answer = [this](Stage stage, const std::string&) { return answers(stage); };
    Logind("challenge", true);
  }

  // logind's answer to the question (null: logind cannot be reached), and to the request.
  void Logind(const char* permission, bool accepts) {
    logind.reachable = permission != nullptr;
    logind.permission = permission ? permission : "";
    logind.accept = accepts;
  }

  // Runs the window logic for at most |max| ticks, then ends the run as the shell would:
  // the hand-over, when the window named one, and then the end line.
  void Run(std::vector<std::string> args, int max) {
    // A second a tick, from 0 when the log is made.
    tick = 0;
    SystemRunLog log(lines, &lines, [this] { return int64_t{tick} * 1000000; });
    log.SetReportWriter(&reports);
    LoggedLauncher launcher(spawn, log);
    LoggedSessions sessions(logind, log);
    CUplinkerDlg dlg(settings, std::move(args), view,
                     DlgServices{&probes, &launcher, &sessions, &boxes, &log});
    dlg.OnInitDialog();
    for (tick = 1; tick <= max && view.ended == -100; ++tick) {
      dlg.OnTimer(ID_CHECK_TIMER);
      probes.Drain();
      logind.AnswerAll();
    }
    if (view.ended == -100) {
      if (stop_signal) {
        log.Stopped(stop_signal);
        dlg.OnStopRequest();
      } else {
        dlg.OnCancelClicked();
      }
    }
    const std::string hand_over = dlg.HandOverCommandLine();
    log.Ended(hand_over.empty() ? view.ended : HandOverApplication(launcher, boxes, hand_over));
  }

  int tick = 0;
  const char* stop_signal = nullptr;
  CAppSettings settings;
  View view;
  TickProbes answers;
  FakeProbes probes;
  Launch spawn;
  FakeSessionManager logind;
  Boxes boxes;
  Lines lines;
  Reports reports;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The verdict speaks the run's [Reasons] texts in the log, the end line's field and the
// report, which is written on each change and at the end, not on every tick.
TEST_F(RunLogTest, TheReportAndTheLogGiveTheVerdict) {
  settings.General.ResolveHost = "intranet";
  settings.General.CheckURL = "https://user:secret@portal.example/";
  settings.General.ReportFile = "/run/uplinker/report.json";
  settings.Reasons["dns-unknown-name"] = "Der Name ist unbekannt.";
  answers.fails_until = {{"resolve", 99}};
  answers.reasons = {{1, "dns-timeout|no answer"},
                     {3, "dns-unknown-name|Name or service not known"}};
  Run({"uplinker", "-time:4"}, 10);
  EXPECT_TRUE(std::find(lines.log.begin(), lines.log.end(),
                        "ResolveHost fails from tick 1: dns-timeout: The name servers do not "
                        "answer. (no answer)") != lines.log.end());
  EXPECT_TRUE(std::find(lines.log.begin(), lines.log.end(),
                        "ResolveHost fails from tick 3: dns-unknown-name: Der Name ist "
                        "unbekannt. (Name or service not known)") != lines.log.end());
  EXPECT_TRUE(Has(lines.log.back(),
                  "timed out at ResolveHost after 5 ticks; verdict: "
                  "dns-unknown-name: Der Name ist unbekannt."));
  bool field = false;
  for (const LogField& f : lines.fields.back()) {
    field = field || (f.key == "UPLINKER_REASON" && f.value == "dns-unknown-name");
  }
  EXPECT_TRUE(field);

  // The start, two passes, two reasons, the time-out and the end.
  ASSERT_EQ(reports.texts.size(), 7u);
  EXPECT_EQ(reports.paths.front(), "/run/uplinker/report.json");
  EXPECT_TRUE(Has(reports.texts.front(), "\"state\": \"checking\",\n  \"exit_code\": null,"));
  const std::string& last = reports.texts.back();
  for (const char* part : {
           "\"state\": \"timed-out\",\n  \"exit_code\": 2,\n  \"tick\": 5,\n  "
           "\"elapsed_ms\": 6000,\n  \"wait_time\": 4,",
           "{\"name\": \"connection\", \"setting\": null, \"target\": null, \"state\": "
           "\"passed\", \"reason\": null, \"detail\": null, \"since_tick\": 1, "
           "\"passed_after_ms\": 1000}",
           "{\"name\": \"ResolveHost\", \"setting\": \"General/ResolveHost\", \"target\": "
           "\"intranet\", \"state\": \"failing\", \"reason\": \"dns-unknown-name\", "
           "\"detail\": \"Name or service not known\", \"since_tick\": 1, "
           "\"passed_after_ms\": null}",
           "\"target\": \"https://user:***@portal.example/\", \"state\": \"passed\"",
           "\"verdict\": {\"stage\": \"ResolveHost\", \"reason\": \"dns-unknown-name\", "
           "\"text\": \"Der Name ist unbekannt.\", \"detail\": \"Name or service not known\"}",
           "\"network\": {\"interfaces\": [{\"name\": \"eth0\", \"carrier\": true, "
           "\"addresses\": [\"10.1.2.3\", \"fe80::1\"]}], \"gateway\": "
           "[\"10.1.2.1\", \"fe80::a%eth0\"], \"nameservers\": [\"10.1.2.53\"]}",
       }) {
    EXPECT_TRUE(Has(last, part)) << part << "\n" << last;
  }
  EXPECT_FALSE(Has(last, "secret"));
}

TEST_F(RunLogTest, AReportThatCannotBeWrittenGivesOneWarning) {
  settings.General.ResolveHost = "intranet";
  settings.General.ReportFile = "/ro/report.json";
  reports.fails = true;
  answers.fails_until = {{"resolve", 2}};
  Run({"uplinker"}, 10);
  EXPECT_GE(reports.texts.size(), 4u);
  int warnings = 0;
  for (size_t i = 0; i < lines.log.size(); ++i) {
    if (lines.priorities[i] == LogPriority::kWarning) {
      ++warnings;
      EXPECT_EQ(lines.log[i],
                "cannot write the report \"/ro/report.json\": Read-only file system; the run "
                "goes on without it");
    }
  }
  EXPECT_EQ(warnings, 1);
  EXPECT_TRUE(Has(lines.log.back(), "ended with 1: every check passed"));
}

TEST_F(RunLogTest, SuccessLogsEachPassAndEachNewReasonOnce) {
  settings.General.PingHost = "gw";
  settings.General.Application = "kiosk --full";
  answers.fails_until = {{"connected", 1}, {"ping", 5}};
  answers.reasons = {{1, "no echo reply within 1000 ms"}, {4, "an ICMP error came back"}};
  Run({"uplinker", "-ip:10.1."}, 20);
  EXPECT_EQ(lines.log,
            (std::vector<std::string>{
                "started with settings file \"/etc/uplinker/kiosk.ini\" (not read), machine-wide "
                "file \"HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker\" (not read), "
                "per-user file \"HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\" (not "
                "read); checks: "
                "connection, IPAddress, PingHost",
                "connection fails from tick 1: no echo reply within 1000 ms",
                "connection passed on tick 2",
                "IPAddress passed on tick 2",
                "PingHost fails from tick 2: no echo reply within 1000 ms",
                "PingHost fails from tick 4: an ICMP error came back",
                "PingHost passed on tick 6",
                "connected after 2.0 s, address 2.0 s, ping 6.0 s",
                "ended with 1: every check passed; started \"kiosk --full\" (pid 4242)",
            }));
  // Every status text, and readiness between the last check and the start.
  ASSERT_GE(lines.notified.size(), 4u);
  EXPECT_EQ(lines.notified.front(), "STATUS=Checking for Internet Conneciton...");
  EXPECT_EQ(std::vector<std::string>(lines.notified.end() - 3, lines.notified.end()),
            (std::vector<std::string>{"STATUS=Internet Connected.", "READY=1",
                                      "STATUS=Starting Application..."}));
  EXPECT_EQ(lines.notified[lines.notified.size() - 4], "STATUS=Pinging Host... 6");
}

TEST_F(RunLogTest, TheConnectionAndURLStagesSayWhyTheyFail) {
  settings.General.ConnectHost = "server:3389";
  settings.General.CheckURL = "https://start.example/";
  answers.fails_until = {{"connect", 0}, {"url", 3}};
  answers.reasons = {{1, "redirected to portal.example"}};
  Run({"uplinker"}, 20);
  EXPECT_EQ(lines.log,
            (std::vector<std::string>{
                "started with settings file \"/etc/uplinker/kiosk.ini\" (not read), machine-wide "
                "file \"HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker\" (not read), "
                "per-user file \"HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\" (not "
                "read); checks: "
                "connection, ConnectHost, CheckURL",
                "connection passed on tick 1",
                "ConnectHost passed on tick 1",
                "CheckURL fails from tick 1: redirected to portal.example",
                "CheckURL passed on tick 4",
                "connected after 1.0 s, connect 1.0 s, URL 4.0 s",
                "ended with 1: every check passed; no application",
            }));
}

TEST_F(RunLogTest, EachWayARunEndsSaysWhatHappened) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int message_result;
    const char* fail_action;
    const char* stop_signal;
    std::string last_line;
  } cases[] = {
      {"time-out with a failure action",
       {"uplinker", "-time:2"},
       2,
       "reboot",
       nullptr,
       "ended with 2: timed out at ResolveHost after 3 ticks; verdict: Temporary failure in name "
       "resolution; the message window "
       "ended with 2; FailAction=reboot from default; reboot: CanReboot answered \"challenge\""},
      {"time-out without a page",
       {"uplinker", "-time:2"},
       RESULT_NO_ERROR_URL,
       "logoff",
       nullptr,
       "ended with 201: timed out at ResolveHost after 3 ticks; verdict: Temporary failure in name "
       "resolution; no error page; "
       "FailAction=logoff from default; log-off: session terminated"},
      {"OK on the page",
       {"uplinker", "-time:2"},
       1,
       "reboot",
       nullptr,
       "ended with 1: timed out at ResolveHost after 3 ticks; verdict: Temporary failure in name "
       "resolution; OK on the error "
       "page"},
      {"cancelled", {"uplinker"}, 2, "", nullptr, "ended with 2: cancelled after 4 ticks"},
      {"stopped",
       {"uplinker", "-c"},
       2,
       "",
       "SIGTERM",
       "ended with 2: stopped by SIGTERM after 4 ticks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    view = View();
    view.message_result = c.message_result;
    stop_signal = c.stop_signal;
    settings.General.WaitTime = 0;  // the command line sets it anew
    settings.General.ResolveHost = "example.org";
    settings.General.FailAction = c.fail_action;
    answers.fails_until = {{"resolve", 100}};
    answers.reasons = {{1, "Temporary failure in name resolution"}};
    Run(c.args, 4);
    ASSERT_EQ(lines.log.size(), 4u);
    EXPECT_EQ(lines.log[2], "ResolveHost fails from tick 1: Temporary failure in name resolution");
    EXPECT_EQ(lines.log.back(), c.last_line);
    // Ready only once every check has passed.
    EXPECT_EQ(std::count(lines.notified.begin(), lines.notified.end(), "READY=1"), 0);
  }
}

// What went wrong on the way out is in the end line: what logind refused, a hand-over that
// did not happen, an exit code as the system reports it, a run that never ticked.
TEST_F(RunLogTest, TheEndLineSaysWhatFailedOnTheWayOut) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int ticks;
    bool resolves;  // false: the resolver never answers, and the wait runs out
    int message_result;
    const char* fail_action;
    const char* permission;  // logind's answer; null: not reachable
    bool accepts;
    std::vector<std::string> last_lines;
  } cases[] = {
      {"a reboot request refused",
       {"uplinker", "-time:2"},
       4,
       false,
       2,
       "reboot",
       "yes",
       false,
       {"ended with 2: timed out at ResolveHost after 3 ticks; the message window ended with 2; "
        "FailAction=reboot from default; reboot: CanReboot answered \"yes\"; reboot: requested, "
        "refused"}},
      {"a power-off request accepted",
       {"uplinker", "-time:2"},
       4,
       false,
       RESULT_NO_ERROR_URL,
       "shutdown",
       "yes",
       true,
       {"ended with 201: timed out at ResolveHost after 3 ticks; no error page; "
        "FailAction=shutdown "
        "from default; shut-down: CanPowerOff answered \"yes\"; shut-down: requested, accepted"}},
      {"logind out of reach",
       {"uplinker", "-time:2"},
       4,
       false,
       2,
       "shutdown",
       nullptr,
       true,
       {"ended with 2: timed out at ResolveHost after 3 ticks; the message window ended with 2; "
        "FailAction=shutdown from default; shut-down: logind not reachable"}},
      {"a log-off refused",
       {"uplinker", "-time:2"},
       4,
       false,
       2,
       "logoff",
       "yes",
       false,
       {"ended with 2: timed out at ResolveHost after 3 ticks; the message window ended with 2; "
        "FailAction=logoff from default; log-off: refused or no session"}},
      // The system keeps the low 8 bits of an exit code.
      {"no message window",
       {"uplinker", "-time:2"},
       4,
       false,
       -1,
       "",
       "yes",
       true,
       {"ended with 255: timed out at ResolveHost after 3 ticks; the message window could not "
        "be created; no failure action"}},
      // A program that is not there is never handed over to: one end line, with the reason.
      {"a hand-over that failed",
       {"uplinker", "-exec"},
       4,
       true,
       2,
       "",
       "yes",
       true,
       {"connected after 1.0 s, resolve 1.0 s",
        "ended with 127: every check passed; \"kiosk --full\" could not be started: No such "
        "file or directory"}},
      {"cancelled before the first tick",
       {"uplinker"},
       0,
       false,
       2,
       "reboot",
       "yes",
       true,
       {"ended with 2: ended before the first tick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    view = View();
    view.message_result = c.message_result;
    Logind(c.permission, c.accepts);
    settings.General.WaitTime = 0;  // the command line sets it anew
    settings.General.ResolveHost = "example.org";
    settings.General.Application = "kiosk --full";
    settings.General.FailAction = c.fail_action;
    answers.fails_until = {{"resolve", c.resolves ? 0 : 100}};
    Run(c.args, c.ticks);
    ASSERT_GE(lines.log.size(), c.last_lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.log.end() - c.last_lines.size(), lines.log.end()),
              c.last_lines);
  }
}

// A start that fails ends with 127 and says why; a hand-over says it is handing over only once
// the program has been found, so the common failures give one end line.
TEST_F(RunLogTest, AFailedStartEndsWith127AndSaysWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool found;
    std::string reason;
    std::vector<std::string> last_lines;
  } cases[] = {
      {"start",
       {"uplinker"},
       false,
       "Permission denied",
       {"connected after 1.0 s, resolve 1.0 s",
        "ended with 127: every check passed; \"kiosk --full\" could not be started: Permission "
        "denied"}},
      {"hand-over to a missing program",
       {"uplinker", "-exec"},
       false,
       "No such file or directory",
       {"connected after 1.0 s, resolve 1.0 s",
        "ended with 127: every check passed; \"kiosk --full\" could not be started: No such "
        "file or directory"}},
      // Found, but the exec failed after all: the run goes on to a real end.
      {"hand-over whose exec fails",
       {"uplinker", "-exec"},
       true,
       "Argument list too long",
       {"ended: every check passed; handing over to \"kiosk --full\" in this process",
        "ended with 127: every check passed; \"kiosk --full\" could not be started: Argument "
        "list too long"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    view = View();
    spawn.starts = false;
    spawn.found = c.found;
    spawn.reason = c.reason;
    settings.General.ResolveHost = "example.org";
    settings.General.Application = "kiosk --full";
    Run(c.args, 2);
    ASSERT_GE(lines.log.size(), c.last_lines.size());
    EXPECT_EQ(std::vector<std::string>(lines.log.end() - c.last_lines.size(), lines.log.end()),
              c.last_lines);
    // An exec replaces the process with its log thread: the hand-over's line goes out first.
    if (c.found) {
      ASSERT_GE(lines.flushed, 1u);
      EXPECT_EQ(lines.log[lines.flushed - 1], c.last_lines[0]);
    }
    EXPECT_EQ(view.ended, c.args.size() == 1 ? 127 : 1);
  }
}

// A status text from a settings file cannot forge a message: it stays one line, and a time-out
// never reports readiness, whatever its text holds.
TEST_F(RunLogTest, AStatusTextIsOneMessageOfOneLine) {
  settings.General.ResolveHost = "example.org";
  settings.Status.TimedOut = "Timed out\nREADY=1\r\xc2\x85STOPPING=1";
  answers.fails_until = {{"resolve", 100}};
  Run({"uplinker", "-time:1"}, 3);
  EXPECT_EQ(lines.notified.back(), "STATUS=Timed out READY=1  STOPPING=1");
  for (const std::string& message : lines.notified) {
    EXPECT_TRUE(IsServiceMessage(message)) << message;
    EXPECT_NE(message, kReadyMessage);
  }
}

TEST(ServiceMessageTest, OnlyStatusReadyAndStoppingOfOneLineAreSent) {
  struct Case {
    std::string message;
    bool sent;
  } cases[] = {
      {"READY=1", true},
      {"STOPPING=1", true},
      {"STATUS=Resolving Host... 3", true},
      {"STATUS=", true},
      {"STATUS=a\nREADY=1", false},
      {"STATUS=a\xc2\x85READY=1", false},
      {"READY=1\n", false},
      {"WATCHDOG=1", false},
      {"MAINPID=1", false},
      {"ERRNO=2", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsServiceMessage(c.message), c.sent) << c.message;
  EXPECT_EQ(StatusMessage("a\tb\x1b"), "STATUS=a b ");
}

// The end line carries the run's outcome at its priority, with the fields a journal query
// filters by; every other line is info and has none.
TEST_F(RunLogTest, TheEndLineHasItsOutcomesPriorityAndFields) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool starts;
    const char* fail_action;
    bool accepts;
    const char* stop_signal;
    int ticks;
    RunOutcome outcome;
    LogPriority priority;
    std::vector<LogField> fields;  // MESSAGE_ID follows from the outcome
  } cases[] = {
      {"passed",
       {"uplinker"},
       true,
       "",
       true,
       nullptr,
       9,
       RunOutcome::kPassed,
       LogPriority::kNotice,
       {{"UPLINKER_OUTCOME", "passed"},
        {"UPLINKER_EXIT", "1"},
        {"UPLINKER_STAGE", "none"},
        {"UPLINKER_TICKS", "3"},
        {"UPLINKER_ELAPSED_USEC", "4000000"}}},
      {"failed start",
       {"uplinker"},
       false,
       "",
       true,
       nullptr,
       9,
       RunOutcome::kFailedStart,
       LogPriority::kErr,
       {{"UPLINKER_OUTCOME", "failed-start"},
        {"UPLINKER_EXIT", "127"},
        {"UPLINKER_STAGE", "none"},
        {"UPLINKER_TICKS", "3"},
        {"UPLINKER_ELAPSED_USEC", "4000000"}}},
      {"handed over",
       {"uplinker", "-exec"},
       true,
       "",
       true,
       nullptr,
       9,
       RunOutcome::kHandedOver,
       LogPriority::kNotice,
       {{"UPLINKER_OUTCOME", "handed-over"},
        {"UPLINKER_STAGE", "none"},
        {"UPLINKER_TICKS", "3"},
        {"UPLINKER_ELAPSED_USEC", "4000000"}}},
      {"time-out, a reboot refused",
       {"uplinker", "-time:1"},
       true,
       "reboot",
       false,
       nullptr,
       2,
       RunOutcome::kTimedOut,
       LogPriority::kWarning,
       {{"UPLINKER_OUTCOME", "timed-out"},
        {"UPLINKER_EXIT", "2"},
        {"UPLINKER_STAGE", "ResolveHost"},
        {"UPLINKER_TICKS", "2"},
        {"UPLINKER_ELAPSED_USEC", "3000000"}}},
      {"stopped",
       {"uplinker", "-c"},
       true,
       "",
       true,
       "SIGTERM",
       2,
       RunOutcome::kStopped,
       LogPriority::kNotice,
       {{"UPLINKER_OUTCOME", "stopped"},
        {"UPLINKER_EXIT", "2"},
        {"UPLINKER_STAGE", "ResolveHost"},
        {"UPLINKER_TICKS", "2"},
        {"UPLINKER_ELAPSED_USEC", "3000000"}}},
      {"cancelled",
       {"uplinker"},
       true,
       "",
       true,
       nullptr,
       2,
       RunOutcome::kCancelled,
       LogPriority::kNotice,
       {{"UPLINKER_OUTCOME", "cancelled"},
        {"UPLINKER_EXIT", "2"},
        {"UPLINKER_STAGE", "ResolveHost"},
        {"UPLINKER_TICKS", "2"},
        {"UPLINKER_ELAPSED_USEC", "3000000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines = Lines();
    view = View();
    spawn.starts = c.starts;
    spawn.found = true;
    Logind("yes", c.accepts);
    stop_signal = c.stop_signal;
    settings.General.WaitTime = 0;
    settings.General.ResolveHost = "example.org";
    settings.General.Application = "kiosk --full";
    settings.General.FailAction = c.fail_action;
    // What the options of the case before set.
    settings.General.DisableCancel = false;
    settings.General.ExecApplication = false;
    // Passes on tick 3 unless the wait runs out first.
    answers.fails_until = {{"resolve", 2}};
    Run(c.args, c.ticks);
    // The first line with fields is the end line; those before it are info.
    size_t end = 0;
    while (end < lines.fields.size() && lines.fields[end].empty()) ++end;
    ASSERT_LT(end, lines.log.size());
    for (size_t i = 0; i < end; ++i) EXPECT_EQ(lines.priorities[i], LogPriority::kInfo) << i;
    EXPECT_EQ(lines.log[end].compare(0, 5, "ended"), 0) << lines.log[end];
    EXPECT_EQ(lines.priorities[end], c.priority);
    const RunOutcomeRow& row = RunOutcomes()[static_cast<int>(c.outcome)];
    std::vector<LogField> expected = {{"MESSAGE_ID", row.message_id}};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    expected.push_back({"UPLINKER_SETTINGS", "/etc/uplinker/kiosk.ini"});
    ASSERT_EQ(lines.fields[end].size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(lines.fields[end][i].key, expected[i].key);
      EXPECT_EQ(lines.fields[end][i].value, expected[i].value) << expected[i].key;
    }
  }
}

TEST(RunOutcomesTest, EachOutcomeHasItsOwnRowAndMessageId) {
  std::set<std::string> ids;
  for (size_t i = 0; i < RunOutcomes().size(); ++i) {
    const RunOutcomeRow& row = RunOutcomes()[i];
    EXPECT_EQ(static_cast<size_t>(row.outcome), i);
    EXPECT_EQ(std::string(row.message_id).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(std::string(row.message_id).size(), 32u);
    ids.insert(row.message_id);
  }
  EXPECT_EQ(ids.size(), RunOutcomes().size());
  EXPECT_EQ(RunOutcomes().size(), static_cast<size_t>(RunOutcome::kCancelled) + 1);
}

// Per-user and machine-wide export files, as a Linux run has them: the per-user one sets
// FailAction.
struct ExportFiles : Registry {
  std::unique_ptr<RegistryKey> Open(RegRoot root, const std::string& subkey) const override {
    if (root != RegRoot::kCurrentUser) return nullptr;
    return OpenRegKey(
        "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker\\General]\n"
        "\"FailAction\"=\"shutdown\"\n",
        root, subkey);
  }
  std::string Where(RegRoot root) const override {
    return root == RegRoot::kCurrentUser ? "/home/kiosk/.config/uplinker/uplinker.reg"
                                         : "/etc/uplinker/uplinker.reg";
  }
  bool Readable(RegRoot root, const std::string&) const override {
    return root == RegRoot::kCurrentUser;
  }
};

// Where the run's settings came from: each file and whether it was read, and the file whose
// FailAction the failure action followed.
TEST_F(RunLogTest, TheLogNamesTheFilesItReadAndWhoSetTheFailureAction) {
  FileProfile ini;
  ExportFiles files;
  settings.Load(ini, files);
  ASSERT_EQ(settings.General.FailAction, "shutdown");
  settings.General.ResolveHost = "example.org";
  Logind("yes", true);
  answers.fails_until = {{"resolve", 100}};
  Run({"uplinker", "-time:1"}, 3);
  EXPECT_EQ(
      lines.log.front(),
      "started with settings file \"/etc/uplinker/kiosk.ini\" (not read), machine-wide file "
      "\"/etc/uplinker/uplinker.reg\" (not read), per-user file "
      "\"/home/kiosk/.config/uplinker/uplinker.reg\" (read); checks: connection, ResolveHost");
  EXPECT_EQ(
      lines.log.back(),
      "ended with 2: timed out at ResolveHost after 2 ticks; the message window ended with 2; "
      "FailAction=shutdown from \"/home/kiosk/.config/uplinker/uplinker.reg\"; shut-down: "
      "CanPowerOff answered \"yes\"; shut-down: requested, accepted");
}

}  // namespace
