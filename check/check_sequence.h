// The check sequence: what the progress window does on each tick of its check timer, Cancel
// and stop requests, and the two ways out (starting the application, the failure action).
// The window drives it; it reaches the window only through CheckView.
#ifndef UPLINKER_CHECK_CHECK_SEQUENCE_H_
#define UPLINKER_CHECK_CHECK_SEQUENCE_H_

#include <memory>
#include <string>

#include "check/attempt_throttle.h"
#include "check/run_log.h"

class CAppSettings;
class CheckView;
class Launcher;
class MessageBoxes;
class NetworkProbes;
class NetworkWatch;
class SessionManager;

constexpr unsigned ID_CHECK_TIMER = 1001;
constexpr unsigned kCheckPeriodMs = 1000;
// The one-shot wake-up for an extra attempt that had to wait.
constexpr unsigned ID_ATTEMPT_TIMER = 1010;
// <windows.h> defines these two as macros of the same values.
#ifndef IDOK
constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
constexpr int IDCANCEL = 2;
#endif

// The services the window reaches the system through.
struct DlgServices {
  NetworkProbes* probes;
  Launcher* launcher;
  SessionManager* sessions;
  MessageBoxes* boxes;
  // Where the run reports on itself; null: nowhere.
  RunLog* log = nullptr;
  // What extra attempts are spaced by; null: the steady clock.
  const MonotonicClock* clock = nullptr;
};

class CCheckSequence {
 public:
  // |settings|, |view| and the services must outlive it.
  CCheckSequence(CAppSettings& settings, CheckView& view, DlgServices services);
  ~CCheckSequence();

  // The stage flags from the settings: a stage with nothing configured has passed. Called
  // once the command line's overrides are in the settings.
  void DeriveStages();
  // One tick for ID_CHECK_TIMER, the waiting extra attempt for ID_ATTEMPT_TIMER; any other
  // id does nothing. Between its stages the window
  // handles pending input; once the window has ended (a Cancel then, or inside a probe's
  // message box) the tick does nothing more: no further probe, no time-out, no message
  // window, no failure action.
  void OnTimer(unsigned id);

  // Listens with |watch| for as long as a stage is pending and the run goes on; it is
  // dropped at once when neither holds. Its changes go to OnNetworkChange.
  void Watch(std::unique_ptr<NetworkWatch> watch);
  bool Watching() const { return watch_ != nullptr; }
  // The network changed: the pending stages are tried again soon, as an extra attempt that
  // is not a tick. The tick count, the stage texts' numbers (the current tick's), the
  // time-out and the ticks' schedule stay as they are; an attempt shows only the status
  // texts of the stages it tries and, when it passes every stage, ends the run as the tick
  // would have. No attempt runs before the first tick, during a tick or another attempt, or
  // within 100 ms of the last one's start: changes meanwhile fold into one attempt once that
  // is allowed (on ID_ATTEMPT_TIMER). Changes that arrive before a tick begins are the tick's.
  void OnNetworkChange();
  // The Cancel command. Ignored while Cancel is disabled, and once the window has ended.
  void OnCancelClicked();
  // A request from outside to stop the run: ends it as Cancel does, whatever the Cancel lock.
  // Nothing is started after it and no failure action follows.
  void OnStopRequest();
  // In hand-over mode, the command line the process is to become once the window has
  // closed; empty when the run ended any other way.
  const std::string& HandOverCommandLine() const { return m_strHandOver; }
  bool CancelEnabled() const;

  // Starts General/Application; shows "Can not create process." and gives false when the
  // start fails.
  bool LaunchApplication();
  // The failure-action step: maps General/FailAction and requests the exit.
  void DoFailAction();
  bool DoExitWindows(unsigned flags);

  bool GetLocalAddress(std::string& address);
  bool CanResolve(std::string host);
  bool CanPing(std::string host);
  bool CanConnect(std::string host_port);
  bool CanFetch(std::string url, std::string& redirected_to);

  // Where the run reports on itself: the services' log, or one that drops everything.
  RunLog& Log() { return services_.log ? *services_.log : no_log_; }

  // The check state.
  int m_bConnected = false;
  int m_bAddressOk = true;
  int m_bResolveOk = true;
  int m_bPingOk = true;
  int m_bConnectOk = true;  // General/ConnectHost
  int m_bURLOk = true;      // General/CheckURL
  int m_nTicks = 0;
  std::string m_strHandOver;

 private:
  // Shows the "%s %d" status of a stage and lets the window handle what is pending before
  // the stage's probe blocks. False when the tick must stop.
  bool ShowStage(const std::string& text, int n);
  bool KeepGoing();
  // In an attempt, once a tick has run inside it.
  bool Overtaken() const;
  // The pending stages, their texts numbered |n|. False when the caller must stop.
  bool RunStages(int n);
  bool AllPassed() const;
  // Every stage has passed: the status, the application, the end.
  void Succeed();
  void Attempt();
  // Sets the attempt's wake-up when a change waits and nothing runs.
  void ScheduleAttempt();
  void StopWatching();
  void End(int result);

  bool ended_ = false;
  // While an attempt runs: the tick it is numbered by. A tick that falls due inside the
  // attempt's pause for input runs there and overtakes it: the attempt then stops.
  int attempt_tick_ = -1;
  bool attempt_timer_set_ = false;

  CAppSettings& settings_;
  CheckView& view_;
  DlgServices services_;
  RunLog no_log_;
  SteadyMonotonicClock steady_clock_;
  AttemptThrottle throttle_;
  std::unique_ptr<NetworkWatch> watch_;
};

extern const char kCancelledStatusText[];  // "Internet Connection Check Canceled."

#endif  // UPLINKER_CHECK_CHECK_SEQUENCE_H_
