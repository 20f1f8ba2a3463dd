// The check sequence: what the progress window does on each tick of its check timer, Cancel
// and stop requests, and the two ways out (starting the application, the failure action).
// The window drives it; it reaches the window only through CheckView.
#ifndef UPLINKER_CHECK_CHECK_SEQUENCE_H_
#define UPLINKER_CHECK_CHECK_SEQUENCE_H_

#include <memory>
#include <string>

#include "check/attempt_throttle.h"
#include "check/probes.h"
#include "check/run_log.h"
#include "check/stages.h"

class CAppSettings;
class CheckView;
class Launcher;
class MessageBoxes;
class NetworkWatch;
class SessionManager;

constexpr unsigned ID_CHECK_TIMER = 1001;
constexpr unsigned kCheckPeriodMs = 1000;
// The one-shot wake-up for an extra attempt that had to wait.
constexpr unsigned ID_ATTEMPT_TIMER = 1010;
// The one-shot wake-up for an attempt after a portal page's load that had to wait.
constexpr unsigned ID_PORTAL_TIMER = 1011;
// A log-in window the person closed opens again only for a portal met after this.
constexpr int64_t kPortalReopenMs = 60 * 1000;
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
  // once the command line's overrides are in the settings. With a failure action to request,
  // also has the session manager prepare for it.
  void DeriveStages();
  // One tick for ID_CHECK_TIMER, the waiting extra attempt for ID_ATTEMPT_TIMER; any other
  // id does nothing, and so does every id once the run has ended.
  //
  // The stages are tried in passes: the pending stages in table order (check/stages.h), one
  // probe out at a time, the next started when the one before has answered, each shown as
  // "%s %d" with the current tick's number while its probe is out. A failed connected state
  // ends the pass there. A tick counts (m_nTicks), then starts a pass when none is out; when
  // one is, it only shows the new number on the stage that is out, and starts no probe. The
  // end of a pass that passed every stage ends the run with success; the end of a failed pass
  // started by tick W + 1 (W = General/WaitTime > 0) is the time-out, and tick W + 1 falling
  // due while an earlier pass is out is the time-out at once, the probes still out counting
  // as failed. A probe that answers kNoIcmp shows "Could not load ICMP.DLL" (caption
  // "Error:", no owner) before the pass goes on; ticks that fall due while it shows count as
  // above.
  void OnTimer(unsigned id);

  // Listens with |watch| for as long as a stage is pending and the run goes on; it is
  // dropped at once when neither holds. Its changes go to OnNetworkChange.
  void Watch(std::unique_ptr<NetworkWatch> watch);
  bool Watching() const { return watch_ != nullptr; }
  // The network changed: the pending stages are tried again soon, as a pass of their own
  // that no tick started. The tick count, the stage texts' numbers (the current tick's), the
  // time-out and the ticks' schedule stay as they are; such a pass that passes every stage
  // ends the run as a tick's would have. None starts before the first tick, while another
  // pass is out, or within 100 ms of the last one's start: changes meanwhile fold into one
  // pass once that is allowed (on ID_ATTEMPT_TIMER). Changes that arrive before a tick
  // starts its pass are that pass's.
  void OnNetworkChange();
  // The Cancel command: ends the run at once with IDCANCEL, whatever is out. Every probe in
  // flight is dropped (its answer never arrives), nothing is started afterwards and no
  // failure action follows; while the failure action's permission query is out, no request
  // follows it. Ignored while Cancel is disabled, once the run has ended, and once the exit
  // itself has been requested (the run then ends with the message window's result).
  void OnCancelClicked();
  // A request from outside to stop the run: ends it as Cancel does, whatever the Cancel lock.
  // Ends it also while the failure action's permission query is out: no request is made and
  // the answer still to come is dropped. Ignored, as Cancel is, once the exit itself has been
  // requested. True when it ended the run.
  bool OnStopRequest();
  // The error page's Retry element: the pending stages are tried at once (when a pass is
  // out, a new one follows it at once), whether or not Message/KeepChecking goes on
  // checking. If every stage
  // passes, the message window closes and the run ends as a success; if not, the page stays
  // and its countdown goes on. Either way the page is given the report anew
  // (CheckView::UpdateMessageWindow). Ignored unless the message window shows.
  void OnRetry();
  // A page finished loading in the portal window: the pending stages are tried soon, as
  // for a network change, but at most one such attempt every 2 s.
  void OnPortalLoaded();
  // The portal window ended without the sequence closing it (the person closed it): the
  // run waits as before, the time-out no longer held, and the window opens again only for
  // a portal met more than 60 s from now.
  void OnPortalClosed();
  // Whether the portal window is open.
  bool PortalOpen() const { return portal_.open; }

  // In hand-over mode, the command line the process is to become once the window has
  // closed; empty when the run ended any other way.
  const std::string& HandOverCommandLine() const { return m_strHandOver; }
  bool CancelEnabled() const;

  // Whether |stage| has passed (or has nothing configured, once DeriveStages has run).
  bool Passed(Stage stage) const { return passed_[stage]; }
  // Whether a pass is out: a probe, or the message box of the probe that answered last.
  bool Probing() const { return pass_.running; }

  // The last step before the run acts on the system (starts or hands over the application,
  // makes each of the failure action's requests): the input and stop requests that have
  // reached the program are handled first (CheckView::TakePendingInput), so that a Cancel,
  // an Escape or a stop signal that came before the act wins. False when the run has ended.
  // The success and every request to the session manager go through it.
  bool GoingOn();

  // Starts General/Application; shows "Can not create process." and gives false when the
  // start fails.
  bool LaunchApplication();

  // Where the run reports on itself: the services' log, or one that drops everything.
  RunLog& Log() { return services_.log ? *services_.log : no_log_; }

  int m_nTicks = 0;
  std::string m_strHandOver;

 private:
  class UntilEnded;
  // The extra attempts between ticks: after network changes (at most one per 100 ms, on
  // ID_ATTEMPT_TIMER) and after the log-in window's page loads (one per 2 s, on
  // ID_PORTAL_TIMER). Each is wanted only while its source is: the watch, the open window.
  struct Extra {
    Extra(const MonotonicClock& clock, int64_t gap_ms, unsigned timer_id)
        : throttle(clock, gap_ms), timer(timer_id) {}
    AttemptThrottle throttle;
    const unsigned timer;
    bool timer_set = false;
  };

  void StartPass(bool by_tick);
  // Starts the next pending stage's probe, or ends the pass when none is left.
  void Continue();
  void OnProbeDone(Stage stage, ProbeResult result);
  void FinishPass();
  void ShowStage(Stage stage);
  bool AllPassed() const;
  // Every stage has passed: the status, the application, the end.
  void Succeed();
  // The wait has run out on tick |n|: the message window, then the failure action.
  void TimeOut(int n);
  // The failure-action step: maps General/FailAction and requests the exit; the run ends
  // with |result| once the request has been answered. False when there is nothing to request.
  bool DoFailAction(int result);
  // Whether |extra|'s source still wants attempts.
  bool Wanted(const Extra& extra) const;
  // Sets |extra|'s wake-up when a cause waits and nothing runs.
  void Schedule(Extra& extra);
  // |extra|'s wake-up: the attempt now, or the wake-up again when it must wait longer.
  void Attempt(Extra& extra);
  void CancelWake(Extra& extra);
  int64_t NowMs() const;
  // An open log-in window holds the time-out for General/PortalWaitTime from its opening.
  bool TimeOutHeld() const;
  // The URL check met a portal: the log-in window opens, with General/PortalLogin, unless
  // it is open, the error page shows, or the person closed it less than a minute ago.
  void OpenPortal(const ProbeResult& result);
  void ClosePortal();

  void StopWatching();
  // Drops every probe still out; the pass ends with it.
  void DropPass();
  void End(int result);

  bool ended_ = false;
  // The failure action's requests are out; the run ends once they have been answered.
  bool fail_action_out_ = false;
  // The failure action's exit request (not its permission query) has been made: from here
  // on the run ends with its result, whatever comes.
  bool requested_ = false;
  PerStage<bool> passed_;
  // Why each stage last failed, for General/ShowReasons; kNone before its first failure.
  PerStage<Reason> last_reason_;
  ReasonTexts reason_texts_;
  // The call of the stage whose probe is out.
  PerStage<std::unique_ptr<ProbeCall>> calls_;
  struct Pass {
    bool running = false;
    // Started by a tick (the time-out follows its failure on tick W + 1), or by a change.
    bool by_tick = false;
    // The tick that started it, or the tick it was numbered by.
    int tick = 0;
    // The row it has come to: the stage whose probe is out.
    std::size_t next = 0;
  } pass_;

  CAppSettings& settings_;
  CheckView& view_;
  DlgServices services_;
  RunLog no_log_;
  SteadyMonotonicClock steady_clock_;
  Extra changes_;
  Extra loads_;
  std::unique_ptr<NetworkWatch> watch_;
  // The session manager as the failure action reaches it: closed at the end of the run.
  std::unique_ptr<UntilEnded> sessions_;
  // The message window shows (RunMessageWindow has not returned).
  bool in_message_ = false;
  // A Retry click waits for the pass that is out.
  bool retry_wanted_ = false;
  struct Portal {
    bool open = false;
    int64_t opened_ms = 0;
    bool closed_once = false;
    int64_t closed_ms = 0;
  } portal_;
};

extern const char kCancelledStatusText[];  // "Internet Connection Check Canceled."

#endif  // UPLINKER_CHECK_CHECK_SEQUENCE_H_
