/*
 * Turns the events of one run into log lines, service-manager messages and a JSON report. Began
 * sets up the state of the stages and Tried updates it; the verdict, the report and the end line
 * are computed from that shared state when they are needed. Ready, TimedOut, Stopped, Launched and
 * FailAction also record facts that Outcome weighs, so they must come before Ended to show in the
 * end line. The launcher and session wrappers at the end pass each call to an inner object and
 * tell the log how it went.
 */
#include "check/run_log.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "base/json_writer.h"

#include "base/text_line.h"
#include "check/probes.h"
#include "check/url_check.h"
#include "settings/app_settings.h"

namespace {

// Why a stage failed, in the log's words: the reason's code and text with the probe's
// detail, or, without a reason, the detail worded after its outcome.
std::string FailureWords(const ProbeResult& result, const ReasonTexts& texts) {
  const std::string& detail = result.detail;
  if (result.reason != Reason::kNone) {
    const std::string& text = texts[static_cast<size_t>(result.reason)];
    // For kDnsTimeout with the detail "x" this gives "dns-timeout: The name servers do not answer.
    // (x)". A sentence that the settings made empty drops out together with its colon, and an
    // empty detail together with its brackets.
    return std::string(ReasonOf(result.reason).code) + (text.empty() ? "" : ": " + text) +
           (detail.empty() ? "" : " (" + detail + ")");
  }
  // Without a default label a compiler can warn when a new outcome has no case; the outcomes that
  // break out share the plain wording below.
  switch (result.outcome) {
    case ProbeOutcome::kPassed:
    case ProbeOutcome::kFailed:
      break;
    case ProbeOutcome::kTimedOut:
      return detail.empty() ? "no answer in time" : detail;
    case ProbeOutcome::kBusy:
      return detail.empty() ? "the last look-up has not ended" : detail;
    case ProbeOutcome::kRedirected:
      return "redirected to " + detail;
    case ProbeOutcome::kNoIcmp:
      return detail.empty() ? "no ICMP socket could be opened" : detail;
  }
  return detail.empty() ? "failed" : detail;
}

// Seconds with one decimal, as the success line gives them.
std::string Seconds(int64_t usec) {
  char text[32];
  // 1540000 microseconds give "1.5 s". Even the largest int64_t, about 9.2e12 seconds, fits in the
  // 32 bytes.
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(usec) / 1e6);
  return text;
}

const char* ActionName(PowerAction action) {
  return action == PowerAction::kReboot ? "reboot" : "shut-down";
}

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// A file of the first line, and whether its values were read.
std::string FileAndState(const char* what, const SettingsFileRecord& file) {
  return std::string(what) + " " + Quoted(file.path) + (file.read ? " (read)" : " (not read)");
}

// The steady clock never jumps when the system time is set, so elapsed times stay right even if
// the computer's clock is corrected during the run.
int64_t SteadyUsec() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The ids stay as they are once released: the message catalog and saved journal queries
// name them (packaging/uplinker.catalog).
const std::vector<RunOutcomeRow>& RunOutcomes() {
  // WriteEnd uses the outcome's number as the index, so the rows must stay in RunOutcome order.
  static const std::vector<RunOutcomeRow> rows = {
      {RunOutcome::kPassed, "passed", "c2c85764bd5d43fc835dcb647c3748a6", LogPriority::kNotice},
      {RunOutcome::kHandedOver, "handed-over", "49ca8a7830e947e9912461e591bb79eb",
       LogPriority::kNotice},
      {RunOutcome::kFailedStart, "failed-start", "d94b73eb996f44c99f4abd5a28cb24db",
       LogPriority::kErr},
      {RunOutcome::kTimedOut, "timed-out", "a14af384aad741f2855f487a6cdb037f",
       LogPriority::kWarning},
      {RunOutcome::kStopped, "stopped", "bed67ffbe47444ae8cfba67233b4e2cc", LogPriority::kNotice},
      {RunOutcome::kCancelled, "cancelled", "4406a13c8e1e4907aaff1a420bf5fc43",
       LogPriority::kNotice},
  };
  return rows;
}

// An empty |now_usec| selects the steady clock. The start time is read through now_usec_, so that
// member has to be declared before began_usec_: members are initialised in declaration order, not
// in the order written here.
SystemRunLog::SystemRunLog(LogSink& sink, ServiceNotifier* notifier,
                           std::function<int64_t()> now_usec)
    : sink_(sink),
      notifier_(notifier),
      now_usec_(now_usec ? std::move(now_usec) : SteadyUsec),
      began_usec_(now_usec_()) {}

void SystemRunLog::Began(const CAppSettings& settings) {
  const GeneralSettings& general = settings.General;
  std::string checks;
  for (const StageRow& row : Stages()) {
    StageState& state = stages_[row.stage];
    state.target = UrlForDisplay(StageTarget(row, settings));
    // A stage that is not configured counts as passed, so it can never be the pending stage or the
    // verdict. The configured flag keeps it out of the report and the ready line.
    if (!StageConfigured(row, settings)) {
      state.passed = true;
      state.configured = false;
    } else {
      checks += (checks.empty() ? "" : ", ") + std::string(row.name);
    }
  }
  // Has to be in place before the first Tried, which takes its failure words from these texts.
  texts_ = ReasonTextsOf(settings);
  wait_time_ = general.WaitTime;
  report_path_ = general.ReportFile;
  settings_file_ = settings.m_strIniPath;
  // A copy, so that the path shown can be replaced while the record's read flag is kept.
  SettingsFileRecord settings_file = settings.SettingsFile();
  settings_file.path = settings.m_strIniPath;
  sink_.Write(LogPriority::kInfo,
              "started with " + FileAndState("settings file", settings_file) + ", " +
                  FileAndState("machine-wide file", settings.MachineFile()) + ", " +
                  FileAndState("per-user file", settings.UserFile()) + "; checks: " + checks,
              {});
  // What a failure action's line names: the layer whose FailAction the run follows.
  for (const SettingRow& row : SettingsSchema()) {
    if (row.text != nullptr && std::string(row.section) == "General" &&
        std::string(row.key) == "FailAction") {
      const SettingSource source = settings.SourceOf(row);
      const std::string name = settings.SourceName(source);
      // The default and the command line are not files, so their names go in without quotes; a
      // file's path is quoted.
      const bool file = source != SettingSource::kDefault && source != SettingSource::kCommandLine;
      fail_action_source_ =
          "FailAction=" + general.FailAction + " from " + (file ? Quoted(name) : name);
    }
  }
  // Puts a first report in place before any stage has been tried.
  WriteReport();
}

const char kReadyMessage[] = "READY=1";
const char kStoppingMessage[] = "STOPPING=1";

std::string StatusMessage(const std::string& text) {
  // The notify protocol takes one assignment per line, so a newline left in |text| would begin
  // another assignment.
  return "STATUS=" + BlankControls(text);
}

bool IsServiceMessage(const std::string& message) {
  if (message == kReadyMessage || message == kStoppingMessage) return true;
  // Accepts the form StatusMessage builds: the seven characters "STATUS=", and nothing in the
  // message that BlankControls would change.
  return message.compare(0, 7, "STATUS=") == 0 && BlankControls(message) == message;
}

void SystemRunLog::Status(const std::string& text) {
  if (notifier_) notifier_->Notify(StatusMessage(text));
}

void SystemRunLog::Tried(Stage stage, int tick, const ProbeResult& result) {
  StageState& state = stages_[stage];
  const StageRow& row = StageOf(stage);
  const std::string name = row.name;
  last_tick_ = tick;
  if (result.Passed()) {
    // Only the change to passed is logged, timed and reported; further passes of the same stage
    // change nothing but the last tick. The time counts from the start of the run, not from the
    // stage's first try.
    if (!state.passed) {
      sink_.Write(LogPriority::kInfo, name + " passed on tick " + std::to_string(tick), {});
      state.passed = true;
      state.since_tick = tick;
      state.passed_usec = now_usec_() - began_usec_;
      WriteReport();
    }
    return;
  }
  // One line for the first failure and one for each new reason, not one per tick. Without
  // a reason code the words themselves are compared.
  const std::string words = FailureWords(result, texts_);
  // A new detail under the same reason code does not count as a change, so a detail that differs
  // on every tick does not fill the log.
  const bool changed = !state.tried || result.reason != state.reason ||
                       (result.reason == Reason::kNone && words != state.words);
  if (changed) {
    sink_.Write(LogPriority::kInfo,
                name + " fails from tick " + std::to_string(tick) + ": " + words, {});
  }
  // Marks where the present row of failures began and is kept when only the reason changes:
  // dns-timeout from tick 1 and no-route at tick 6 give two log lines, yet since_tick stays 1.
  if (!state.tried || state.passed) state.since_tick = tick;
  state.tried = true;
  state.passed = false;
  // Takes back the time of an earlier pass, so that a stage that fell back is not listed as passed
  // by Ready or the report.
  state.passed_usec = -1;
  state.reason = result.reason;
  state.words = words;
  // Stored on every failure, even when no line is due, so the next report and the end line carry
  // the latest detail.
  state.detail = result.detail;
  if (changed) WriteReport();
}

void SystemRunLog::Ready() {
  ready_ = true;
  std::string line;
  for (const StageRow& row : Stages()) {
    const StageState& state = stages_[row.stage];
    // Stages that were not configured count as passed but have no time to show.
    if (!state.configured || state.passed_usec < 0) continue;
    // Only the first stage gets the word "after": two stages at 0.4 s and 1.2 s read "A after 0.4
    // s, B 1.2 s", both counted from the start of the run.
    line += line.empty() ? std::string(row.passed_word) + " after "
                         : ", " + std::string(row.passed_word) + " ";
    line += Seconds(state.passed_usec);
  }
  if (!line.empty()) sink_.Write(LogPriority::kInfo, line, {});
  // Sent even when no stage had a time and the log line was left out.
  if (notifier_) notifier_->Notify(kReadyMessage);
}

void SystemRunLog::TimedOut(int tick, int result) {
  timed_out_ = true;
  last_tick_ = tick;
  // Kept for Outcome, which puts it into words when the run ends.
  message_result_ = result;
  state_ = "timed-out";
  WriteReport();
}

void SystemRunLog::Stopped(const std::string& signal_name) {
  // The first signal wins: a later one neither changes the name nor sends the stopping message
  // again. An empty stopped_by_ means "not stopped", so |signal_name| must not be empty.
  if (!stopped_by_.empty()) return;
  stopped_by_ = signal_name;
  if (notifier_) notifier_->Notify(kStoppingMessage);
}

void SystemRunLog::Launched(const std::string& command_line, long pid, bool started,
                            const std::string& reason) {
  if (started) {
    launch_ = "started " + Quoted(command_line) + " (pid " + std::to_string(pid) + ")";
  } else {
    launch_ =
        Quoted(command_line) + " could not be started" + (reason.empty() ? "" : ": ") + reason;
    // A hand-over whose exec failed after all goes on to a real end.
    ended_ = false;
    start_failed_ = true;
  }
}

void SystemRunLog::FailAction(const std::string& what, const std::string& answer) {
  fail_action_.push_back(what + ": " + answer);
}

void SystemRunLog::HandingOver(const std::string& command_line) {
  // Shares the ended_ flag with Ended, so a run gets one end line unless a failed launch clears
  // the flag.
  if (ended_) return;
  ended_ = true;
  // The exit code is the application's own, which this process never learns.
  state_ = "handed-over";
  WriteReport();
  // The exit code -1 makes WriteEnd leave out the UPLINKER_EXIT field.
  WriteEnd(
      RunOutcome::kHandedOver, -1,
      "ended: every check passed; handing over to " + Quoted(command_line) + " in this process");
  // The exec comes next: nothing that is still queued would be sent after it.
  sink_.Flush();
}

void SystemRunLog::Ended(int exit_code) {
  if (ended_) return;
  ended_ = true;
  RunOutcome outcome;
  const std::string text = Outcome(outcome);
  // The report's words, indexed by RunOutcome like RunOutcomes() and so bound to the same order.
  // They differ from the log's names: "failed-start" there is "start-failed" here.
  static const char* const kStates[] = {"started",   "handed-over", "start-failed",
                                        "timed-out", "stopped",     "cancelled"};
  state_ = kStates[static_cast<int>(outcome)];
  // Only the low eight bits are kept, as a POSIX exit status does: 256 becomes 0 and -1 becomes
  // 255. The result is never negative, which leaves negative values free to mean "no exit code
  // yet" in ReportJson.
  exit_code_ = exit_code & 0xff;
  WriteReport();
  WriteEnd(outcome, exit_code & 0xff,
           "ended with " + std::to_string(exit_code & 0xff) + ": " + text);
}

// Returns the JSON without writing the report file. The state is set here, so the text says
// "timed-out" even before TimedOut is called; without a report writer the network lists are empty.
std::string SystemRunLog::PageReport(int tick) {
  last_tick_ = tick;
  state_ = "timed-out";
  return ReportJson(report_ ? report_->Facts() : NetworkFacts());
}

void SystemRunLog::Noted(const std::string& line) {
  sink_.Write(LogPriority::kInfo, line, {});
}

std::string SystemRunLog::VerdictLine() const {
  const Verdict verdict = CurrentVerdict();
  // Gives no line when every stage has passed, or when the pending stage has neither a sentence
  // nor a detail to show.
  if (verdict.stage.empty() || (verdict.text.empty() && verdict.detail.empty())) {
    return std::string();
  }
  std::string line = verdict.stage + ":";
  if (!verdict.text.empty()) line += " " + verdict.text;
  if (!verdict.detail.empty()) line += " (" + verdict.detail + ")";
  return line;
}

// The verdict is the first stage, in Stages() order, that has not passed; later ones are ignored.
// If the second stage fails with dns-timeout and the third with http-timeout, the verdict is
// dns-timeout. When all have passed, the stage name stays empty, and callers test for that.
Verdict SystemRunLog::CurrentVerdict() const {
  Verdict verdict;
  for (const StageRow& row : Stages()) {
    const StageState& state = stages_[row.stage];
    if (state.passed) continue;
    verdict.stage = row.name;
    verdict.reason = state.reason;
    verdict.text = texts_[static_cast<size_t>(state.reason)];
    verdict.detail = state.detail;
    break;
  }
  return verdict;
}

std::string SystemRunLog::ReportJson(const NetworkFacts& facts) const {
  // Writes an empty text as null, so a reader of the report need not tell "" from a value that is
  // absent.
  auto text_or_null = [](JsonWriter& w, const std::string& text) {
    if (text.empty()) {
      w.Null();
    } else {
      w.String(text);
    }
  };
  JsonWriter w;
  w.BeginObject();
  w.Key("state").String(state_);
  w.Key("exit_code");
  if (exit_code_ < 0) {
    w.Null();
  } else {
    w.Number(exit_code_);
  }
  w.Key("tick").Number(last_tick_);
  // Whole milliseconds, rounded down: 1999 microseconds give 1.
  w.Key("elapsed_ms").Number((now_usec_() - began_usec_) / 1000);
  w.Key("wait_time").Number(wait_time_);
  w.Key("stages").BeginArray();
  for (const StageRow& row : Stages()) {
    const StageState& state = stages_[row.stage];
    if (!state.configured) continue;
    w.BeginObject();
    w.Key("name").String(row.name);
    w.Key("setting");
    if (row.setting) {
      w.String(std::string("General/") + row.name);
    } else {
      w.Null();
    }
    w.Key("target");
    text_or_null(w, state.target);
    // The passed flag is tested first because tried stays set once a stage has failed, even after
    // it recovers.
    w.Key("state").String(state.passed ? "passed" : state.tried ? "failing" : "pending");
    // The stored reason and detail outlive a later pass; this test keeps the old ones out of a
    // passed stage's entry.
    const bool failing = state.tried && !state.passed;
    w.Key("reason");
    text_or_null(w, failing ? ReasonOf(state.reason).code : "");
    w.Key("detail");
    text_or_null(w, failing ? state.detail : "");
    w.Key("since_tick");
    if (state.passed || state.tried) {
      w.Number(state.since_tick);
    } else {
      w.Null();
    }
    w.Key("passed_after_ms");
    if (state.passed_usec >= 0) {
      w.Number(state.passed_usec / 1000);
    } else {
      w.Null();
    }
    w.EndObject();
  }
  w.EndArray();
  const Verdict verdict = CurrentVerdict();
  w.Key("verdict");
  if (verdict.stage.empty()) {
    w.Null();
  } else {
    w.BeginObject();
    w.Key("stage").String(verdict.stage);
    w.Key("reason");
    text_or_null(w, ReasonOf(verdict.reason).code);
    w.Key("text");
    text_or_null(w, verdict.text);
    w.Key("detail");
    text_or_null(w, verdict.detail);
    w.EndObject();
  }
  w.Key("network").BeginObject();
  w.Key("interfaces").BeginArray();
  for (const InterfaceFacts& i : facts.interfaces) {
    // Loopback is left out, as it says nothing about the link to the network.
    if (i.loopback) continue;
    w.BeginObject();
    w.Key("name").String(i.name);
    w.Key("carrier").Bool(i.carrier);
    w.Key("addresses").BeginArray();
    for (const std::string& address : i.addresses) w.String(address);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("gateway").BeginArray();
  for (const std::string& gateway : facts.gateways) w.String(gateway);
  w.EndArray();
  w.Key("nameservers").BeginArray();
  for (const std::string& server : facts.nameservers) w.String(server);
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return w.text();
}

void SystemRunLog::WriteReport() {
  if (!report_ || report_path_.empty()) return;
  std::string why;
  // The write is attempted on each call, also after a failure, so the report returns once the path
  // can be written again. Only the warning is limited to one per run.
  if (report_->Write(report_path_, ReportJson(report_->Facts()), why) || report_warned_) return;
  report_warned_ = true;
  sink_.Write(LogPriority::kWarning,
              "cannot write the report " + Quoted(report_path_) + ": " + why +
                  "; the run goes on without it",
              {});
}

// Null means that every stage has passed; callers must check before they build a string from it.
const char* SystemRunLog::FirstPending() const {
  for (const StageRow& row : Stages()) {
    if (!stages_[row.stage].passed) return row.name;
  }
  return nullptr;
}

void SystemRunLog::WriteEnd(RunOutcome outcome, int exit_code, const std::string& line) {
  const RunOutcomeRow& row = RunOutcomes()[static_cast<int>(outcome)];
  const char* pending = FirstPending();
  const std::string stage = pending ? pending : "none";
  std::vector<LogField> fields = {{"MESSAGE_ID", row.message_id}, {"UPLINKER_OUTCOME", row.name}};
  if (exit_code >= 0) fields.push_back({"UPLINKER_EXIT", std::to_string(exit_code)});
  fields.push_back({"UPLINKER_STAGE", stage});
  const Verdict verdict = CurrentVerdict();
  // A verdict without a reason code leaves the field out rather than sending it empty.
  if (verdict.reason != Reason::kNone) {
    fields.push_back({"UPLINKER_REASON", ReasonOf(verdict.reason).code});
  }
  fields.push_back({"UPLINKER_TICKS", std::to_string(last_tick_)});
  fields.push_back({"UPLINKER_ELAPSED_USEC", std::to_string(now_usec_() - began_usec_)});
  fields.push_back({"UPLINKER_SETTINGS", settings_file_});
  sink_.Write(row.priority, line, fields);
}

// The order of the tests decides: a signal outranks a time-out, and a time-out outranks a ready
// run. A run stopped by a signal after its time-out is therefore reported as stopped. The outcome
// set first, kCancelled, stands for the two returns at the end.
std::string SystemRunLog::Outcome(RunOutcome& outcome) const {
  outcome = RunOutcome::kCancelled;
  if (!stopped_by_.empty()) {
    outcome = RunOutcome::kStopped;
    return "stopped by " + stopped_by_ + " after " + std::to_string(last_tick_) + " ticks";
  }
  if (timed_out_) {
    outcome = RunOutcome::kTimedOut;
    const char* pending = FirstPending();
    // The pieces join to a line such as "timed out at A after 30 ticks; verdict: dns-timeout: The
    // name servers do not answer.; OK on the error page".
    std::string text = "timed out at " + std::string(pending ? pending : "?") + " after " +
                       std::to_string(last_tick_) + " ticks; ";
    for (const StageRow& row : Stages()) {
      const StageState& state = stages_[row.stage];
      if (state.passed) continue;
      // Without a reason or a detail the stored words would only be a general phrase, so no
      // verdict is given.
      if (state.tried && (state.reason != Reason::kNone || !state.detail.empty())) {
        text += "verdict: " + state.words + "; ";
      }
      // Stops at the first stage that has not passed, the same one CurrentVerdict picks.
      break;
    }
    switch (message_result_) {
      case 1:
        text += "OK on the error page";
        break;
      case 201:
        text += "no error page";
        break;
      case -1:
        text += "the message window could not be created";
        break;
      default:
        text += "the message window ended with " + std::to_string(message_result_);
    }
    // After an OK on the error page, a missing failure action is not remarked on. Where steps were
    // taken, the setting that asked for them comes first, then the steps in the order they were
    // recorded.
    if (message_result_ != 1 && fail_action_.empty()) text += "; no failure action";
    if (!fail_action_.empty() && !fail_action_source_.empty()) text += "; " + fail_action_source_;
    for (const std::string& step : fail_action_) text += "; " + step;
    return text;
  }
  if (ready_) {
    // A failed start still counts as a ready run: every check passed, and only the outcome and the
    // launch words differ.
    outcome = start_failed_ ? RunOutcome::kFailedStart : RunOutcome::kPassed;
    return "every check passed; " + (launch_.empty() ? "no application" : launch_);
  }
  if (last_tick_ == 0) return "ended before the first tick";
  return "cancelled after " + std::to_string(last_tick_) + " ticks";
}

bool LoggedLauncher::Start(const std::vector<std::string>& argv) {
  std::string command_line;
  // Joined with single spaces and no quoting, for the log only: an argument that holds a space
  // looks like two here, while the inner launcher gets |argv| itself.
  for (const std::string& arg : argv) command_line += (command_line.empty() ? "" : " ") + arg;
  const bool started = inner_.Start(argv);
  log_.Launched(command_line, inner_.LastPid(), started, inner_.FailureReason());
  return started;
}

bool LoggedLauncher::StartCommandLine(const std::string& command_line) {
  const bool started = inner_.StartCommandLine(command_line);
  log_.Launched(command_line, inner_.LastPid(), started, inner_.FailureReason());
  return started;
}

bool LoggedLauncher::HandOver(const std::vector<std::string>& argv, int& exit_code) {
  return inner_.HandOver(argv, exit_code);
}

bool LoggedLauncher::HandOverCommandLine(const std::string& command_line, int& exit_code) {
  // Written from inside the hand-over, once the program is about to run: after a
  // successful one nothing of this program runs any more, and a failed one gets only its
  // real end line.
  inner_.SetHandOverHook([this, &command_line] { log_.HandingOver(command_line); });
  const bool handed_over = inner_.HandOverCommandLine(command_line, exit_code);
  // The hook holds |command_line| by reference, so it must be removed before this method returns.
  inner_.SetHandOverHook(nullptr);
  // Launched clears the ended_ flag that HandingOver set, so the later Ended call can write the
  // real end line. The pid of 0 is not shown, since a failed start logs none.
  if (!handed_over) log_.Launched(command_line, 0, false, inner_.FailureReason());
  return handed_over;
}

std::function<void(const std::string&, const std::string&)> LoggedSessions::Logger() const {
  // The answer may arrive after this object is gone. The weak pointer then makes the logging step
  // do nothing, and the lambda holds the log's address rather than |this|.
  return [alive = std::weak_ptr<bool>(alive_), log = &log_](const std::string& what,
                                                            const std::string& answer) {
    if (!alive.expired()) log->FailAction(what, answer);
  };
}

void LoggedSessions::QueryPermission(PowerAction action,
                                     std::function<void(bool reached, std::string answer)> done) {
  inner_.QueryPermission(
      action, [action, log = Logger(), done = std::move(done)](bool reached, std::string answer) {
        const std::string question = action == PowerAction::kReboot ? "CanReboot" : "CanPowerOff";
        // Logged before |done| runs, so that the step is already recorded if |done| goes on to end
        // the run. The answer is quoted here first because the call below moves it away.
        log(ActionName(action),
            reached ? question + " answered " + Quoted(answer) : "logind not reachable");
        done(reached, std::move(answer));
      });
}

void LoggedSessions::Request(PowerAction action, std::function<void(bool accepted)> done) {
  inner_.Request(action, [action, log = Logger(), done = std::move(done)](bool accepted) {
    // Records whether the request was accepted, not whether the machine really went down.
    log(ActionName(action), accepted ? "requested, accepted" : "requested, refused");
    done(accepted);
  });
}

void LoggedSessions::TerminateOwnSession(std::function<void(bool ended)> done) {
  inner_.TerminateOwnSession([log = Logger(), done = std::move(done)](bool ended) {
    // The caller's |done| still runs when the logging step is skipped, so it gets its result
    // either way.
    log("log-off", ended ? "session terminated" : "refused or no session");
    done(ended);
  });
}
