// What a run tells the system about itself as it goes: a short account for the system log,
// and the service manager's readiness protocol. The window logic reports through RunLog,
// whose operations do nothing by default; SystemRunLog turns the reports into log lines and
// readiness messages.
#ifndef UPLINKER_CHECK_RUN_LOG_H_
#define UPLINKER_CHECK_RUN_LOG_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/launch.h"
#include "check/network_facts.h"
#include "check/probes.h"
#include "check/session_manager.h"
#include "check/stages.h"

class CAppSettings;

class RunLog {
 public:
  virtual ~RunLog() = default;
  // The progress window has initialised; |settings| are what the run uses (the command line
  // applied).
  virtual void Began(const CAppSettings&) {}
  // The status line shows |text|.
  virtual void Status(const std::string&) {}
  // |stage|'s probe answered on tick |tick| with |result|, as the sequence judged it (an
  // address that does not begin with the prefix is kFailed).
  virtual void Tried(Stage, int /*tick*/, const ProbeResult& /*result*/) {}
  // Every check has passed; the application, if one is configured, starts next.
  virtual void Ready() {}
  // The wait ran out on tick |tick|, and the message window ended with |result|.
  virtual void TimedOut(int /*tick*/, int /*result*/) {}
  // At the time-out on tick |tick|, before the message window: the report as the error page
  // gets it (state "timed-out"), and the verdict on one line; empty where none is kept.
  virtual std::string PageReport(int /*tick*/) { return std::string(); }
  virtual std::string VerdictLine() const { return std::string(); }
  // Something worth a line of its own happened (the log-in window opened, Retry was
  // clicked): |line| as the log shows it.
  virtual void Noted(const std::string& /*line*/) {}
};

// How much a line matters, with the values syslog(3) and the journal rank by.
enum class LogPriority { kErr = 3, kWarning = 4, kNotice = 5, kInfo = 6 };

// A field a structured log keeps beside a line: a KEY of capitals, digits and underscores
// (not starting with one), and its value, which may be any bytes.
struct LogField {
  std::string key;
  std::string value;
};

// Where SystemRunLog's lines go: the system log. |fields| are empty except on the end line; a
// sink that keeps no fields writes the line alone.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(LogPriority priority, const std::string& line,
                     const std::vector<LogField>& fields) = 0;
  // Gives the lines written so far a short while to go out, for a process that is about to
  // be replaced by an exec and so never runs its destructors. A sink that writes at once has
  // nothing to wait for.
  virtual void Flush() {}
};

// How a run ended, as the end line's fields name it. Each has its own MESSAGE_ID (the
// journal's message catalog explains them) and priority.
enum class RunOutcome { kPassed, kHandedOver, kFailedStart, kTimedOut, kStopped, kCancelled };
struct RunOutcomeRow {
  RunOutcome outcome;
  const char* name;        // UPLINKER_OUTCOME
  const char* message_id;  // MESSAGE_ID: 128 bits in 32 hex digits, fixed for good
  LogPriority priority;
};
// Every outcome, once each, in the enum's order.
const std::vector<RunOutcomeRow>& RunOutcomes();

// The service manager's notification channel; each call sends one message, one that
// IsServiceMessage takes.
class ServiceNotifier {
 public:
  virtual ~ServiceNotifier() = default;
  virtual void Notify(const std::string& message) = 0;
};

// The only messages this program sends the service manager: "STATUS=" and a text of one line
// (every control character a blank, so that no text can forge a message of its own),
// "READY=1" and "STOPPING=1".
std::string StatusMessage(const std::string& text);
extern const char kReadyMessage[];     // "READY=1"
extern const char kStoppingMessage[];  // "STOPPING=1"
// Whether |message| is one of them: what a notifier checks before anything is sent.
bool IsServiceMessage(const std::string& message);

// Where the run's report goes (check/report_file.cc): the network facts of the
// moment, and the whole text put in place at |path| atomically (written to a temporary file
// beside it, then renamed over it), so that a reader sees the old report or the new one,
// never a part of one.
class ReportWriter {
 public:
  virtual ~ReportWriter() = default;
  virtual NetworkFacts Facts() = 0;
  // False with the system's reason in |why| when the report could not be put in place.
  virtual bool Write(const std::string& path, const std::string& text, std::string& why) = 0;
};

std::unique_ptr<ReportWriter> NewSystemReportWriter();

// The verdict: the stage the run is waiting on (the first that has not passed) and why it
// last failed, with its text. Empty |stage| when every stage has passed; kNone when the
// stage gave no reason (or has not been tried).
struct Verdict {
  std::string stage;
  Reason reason = Reason::kNone;
  std::string text;
  std::string detail;
};

// The account of one run: a line when it begins (the settings file, the machine-wide and
// the per-user file, each with whether it was read, and which checks are configured, by
// setting name only), one for each stage that passes (with its tick), one for each change in
// why a stage fails (its reason code, never one per tick), one when every check has passed
// with when each passed ("connected after 2.1 s, resolve 2.3 s, URL 2.9 s"), and one when it
// ends (the exit code and what happened, with the verdict when a stage had not passed; a
// failure action with the file that set FailAction). Those are at info, the end line at its
// outcome's priority and with the fields UPLINKER_OUTCOME, UPLINKER_EXIT, UPLINKER_STAGE
// (the first stage that had not passed, "none" when all had), UPLINKER_REASON (the
// verdict's code, when it has one), UPLINKER_TICKS, UPLINKER_ELAPSED_USEC (since the log was
// made), UPLINKER_SETTINGS (the settings file) and MESSAGE_ID. Status texts and readiness go
// to |notifier| when there is one. A failure's words are its reason's code and text (the
// run's [Reasons] texts) with the probe's detail in brackets ("dns-unknown-name: The name
// server does not know the name. (Name or service not known)"); a failure without a reason
// gives the detail alone.
//
// With a report writer and General/ReportFile set, the report (ReportJson) is written on
// every change of state (the start, a stage's first failure, a new reason, a pass, the
// time-out) and at the end; a report that cannot be written gives one warning line for the
// run and changes nothing else.
class SystemRunLog : public RunLog {
 public:
  // |sink| must outlive it. |now_usec| is a monotonic clock in microseconds (the steady
  // clock when null).
  SystemRunLog(LogSink& sink, ServiceNotifier* notifier,
               std::function<int64_t()> now_usec = nullptr);

  // Where the report goes; |writer| must outlive the log. Without one there is no report.
  void SetReportWriter(ReportWriter* writer) { report_ = writer; }

  void Began(const CAppSettings& settings) override;
  void Status(const std::string& text) override;
  void Tried(Stage stage, int tick, const ProbeResult& result) override;
  void Ready() override;
  void TimedOut(int tick, int result) override;
  std::string PageReport(int tick) override;
  std::string VerdictLine() const override;
  void Noted(const std::string& line) override;

  // Also told by the platform layer: a stop signal arrived (its name, "SIGTERM").
  void Stopped(const std::string& signal_name);
  // The application started (|pid| 0 when unknown) or could not be started, for |reason|
  // (the system's words, empty when it gave none).
  void Launched(const std::string& command_line, long pid, bool started,
                const std::string& reason = std::string());
  // The failure action: |what| is the request ("reboot"), |answer| what logind said.
  void FailAction(const std::string& what, const std::string& answer);
  // The process is about to become |command_line| (keeping its pid, which the system log
  // shows with each line): writes the end line now, as nothing runs after a hand-over. Told
  // only once the program has been found and is about to run.
  void HandingOver(const std::string& command_line);
  // The run ended with |exit_code|: writes the end line (once).
  void Ended(int exit_code);

  // The verdict as things stand.
  Verdict CurrentVerdict() const;
  // The report's text as things stand, with |facts| as its network part.
  std::string ReportJson(const NetworkFacts& facts) const;

 private:
  struct StageState {
    bool configured = true;
    bool passed = false;
    bool tried = false;
    Reason reason = Reason::kNone;
    std::string words;   // the log's words for the last failure
    std::string detail;  // the probe's detail of the last failure
    int since_tick = 0;  // the tick of the first failure of this streak, or of the pass
    int64_t passed_usec = -1;
    std::string target;  // as it may be shown
  };
  // Writes the report, when there is one to write.
  void WriteReport();
  std::string Outcome(RunOutcome& outcome) const;
  // The name of the first stage that has not passed; null when every one has.
  const char* FirstPending() const;
  void WriteEnd(RunOutcome outcome, int exit_code, const std::string& line);

  LogSink& sink_;
  ServiceNotifier* notifier_;
  PerStage<StageState> stages_;
  int last_tick_ = 0;
  bool ready_ = false;
  bool timed_out_ = false;
  int message_result_ = 0;
  std::string stopped_by_;
  std::string launch_;
  std::vector<std::string> fail_action_;
  bool ended_ = false;
  bool start_failed_ = false;
  std::function<int64_t()> now_usec_;
  int64_t began_usec_ = 0;
  std::string settings_file_;
  std::string fail_action_source_;
  ReasonTexts texts_ = DefaultReasonTexts();
  int wait_time_ = 0;
  ReportWriter* report_ = nullptr;
  std::string report_path_;
  bool report_warned_ = false;
  // The report's "state" and "exit_code" (-1: null).
  std::string state_ = "checking";
  int exit_code_ = -1;
};

// A launcher that tells |log| what it started, and why a start failed.
class LoggedLauncher : public Launcher {
 public:
  LoggedLauncher(Launcher& inner, SystemRunLog& log) : inner_(inner), log_(log) {}
  bool Start(const std::vector<std::string>& argv) override;
  bool StartCommandLine(const std::string& command_line) override;
  long LastPid() const override { return inner_.LastPid(); }
  std::string FailureReason() const override { return inner_.FailureReason(); }
  bool HandOver(const std::vector<std::string>& argv, int& exit_code) override;
  bool HandOverCommandLine(const std::string& command_line, int& exit_code) override;

 private:
  Launcher& inner_;
  SystemRunLog& log_;
};

// A session manager that tells |log| what was asked once it has been answered. Both must
// outlive it; an answer that comes after it has gone is passed on without a line.
class LoggedSessions : public SessionManager {
 public:
  LoggedSessions(SessionManager& inner, SystemRunLog& log) : inner_(inner), log_(log) {}
  void Prepare() override { inner_.Prepare(); }
  void QueryPermission(PowerAction action,
                       std::function<void(bool reached, std::string answer)> done) override;
  void Request(PowerAction action, std::function<void(bool accepted)> done) override;
  void TerminateOwnSession(std::function<void(bool ended)> done) override;

 private:
  // Whatever logs an answer asks first whether this is still there.
  std::function<void(const std::string&, const std::string&)> Logger() const;

  SessionManager& inner_;
  SystemRunLog& log_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

#endif  // UPLINKER_CHECK_RUN_LOG_H_
