// What a run tells the system about itself as it goes: a short account for the system log,
// and the service manager's readiness protocol. The window logic reports through RunLog,
// whose operations do nothing by default; SystemRunLog turns the reports into log lines and
// readiness messages.
#ifndef UPLINKER_CHECK_RUN_LOG_H_
#define UPLINKER_CHECK_RUN_LOG_H_

#include <string>
#include <vector>

#include "check/launch.h"
#include "check/session_manager.h"

class CAppSettings;
class NetworkProbes;

// The stages of the check sequence, in the order they are tried.
enum class RunStage { kConnected, kAddress, kResolve, kPing, kConnect, kURL };

class RunLog {
 public:
  virtual ~RunLog() = default;
  // The progress window has initialised; |settings| are what the run uses (the command line
  // applied).
  virtual void Began(const CAppSettings&) {}
  // The status line shows |text|.
  virtual void Status(const std::string&) {}
  // |stage|'s probe answered on tick |tick|.
  virtual void Tried(RunStage, int /*tick*/, bool /*passed*/) {}
  // Every check has passed; the application, if one is configured, starts next.
  virtual void Ready() {}
  // The wait ran out on tick |tick|, and the message window ended with |result|.
  virtual void TimedOut(int /*tick*/, int /*result*/) {}
};

// Where SystemRunLog's lines go: the system log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Write(const std::string& line) = 0;
};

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

// The account of one run: a line when it begins (the settings file and which checks are
// configured, by setting name only), one for each stage that passes (with its tick), one for
// each change in why a stage fails (never one per tick), and one when it ends (the exit code
// and what happened). Status texts and readiness go to |notifier| when there is one.
class SystemRunLog : public RunLog {
 public:
  // |probes| give the reason for a failed answer; |sink| and |probes| must outlive it.
  SystemRunLog(LogSink& sink, ServiceNotifier* notifier, const NetworkProbes& probes);

  void Began(const CAppSettings& settings) override;
  void Status(const std::string& text) override;
  void Tried(RunStage stage, int tick, bool passed) override;
  void Ready() override;
  void TimedOut(int tick, int result) override;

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

 private:
  struct StageState {
    bool passed = false;
    bool tried = false;
    std::string reason;
  };
  std::string Outcome() const;

  LogSink& sink_;
  ServiceNotifier* notifier_;
  const NetworkProbes& probes_;
  StageState stages_[6];
  int last_tick_ = 0;
  bool ready_ = false;
  bool timed_out_ = false;
  int message_result_ = 0;
  std::string stopped_by_;
  std::string launch_;
  std::vector<std::string> fail_action_;
  bool ended_ = false;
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

// A session manager that tells |log| what was asked and answered. |own_pid| is this
// process's, which a hand-over keeps.
class LoggedSessions : public SessionManager {
 public:
  LoggedSessions(SessionManager& inner, SystemRunLog& log) : inner_(inner), log_(log) {}
  bool QueryPermission(PowerAction action, std::string* answer) override;
  bool Request(PowerAction action) override;
  bool TerminateOwnSession() override;

 private:
  SessionManager& inner_;
  SystemRunLog& log_;
};

#endif  // UPLINKER_CHECK_RUN_LOG_H_
