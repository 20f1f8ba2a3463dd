#include "check/check_sequence.h"

#include <functional>
#include <utility>

#include "base/message_box.h"
#include "base/text_line.h"
#include "check/check_view.h"
#include "check/fail_action.h"
#include "check/launch.h"
#include "check/network_watch.h"
#include "check/session_manager.h"
#include "check/url_check.h"
#include "settings/app_settings.h"

const char kCancelledStatusText[] = "Internet Connection Check Canceled.";

// The session manager until the run ends: afterwards nothing more is asked, and an answer
// still to come is dropped, so that a request after a stop or a Cancel is never made. Every
// request passes the sequence's last check (GoingOn) first, so none can be made without it.
class CCheckSequence::UntilEnded : public SessionManager {
 public:
  UntilEnded(SessionManager* inner, CCheckSequence& sequence)
      : inner_(inner), sequence_(sequence) {}
  void Close() { *open_ = false; }

  void Prepare() override { inner_->Prepare(); }

  void QueryPermission(PowerAction action,
                       std::function<void(bool reached, std::string answer)> done) override {
    if (!Ahead()) return;
    inner_->QueryPermission(
        action, [open = Token(), done = std::move(done)](bool reached, std::string answer) {
          if (IsOpen(open)) done(reached, std::move(answer));
        });
  }
  void Request(PowerAction action, std::function<void(bool accepted)> done) override {
    if (!Ahead()) return;
    sequence_.requested_ = true;
    inner_->Request(action, Gated(std::move(done)));
  }
  void TerminateOwnSession(std::function<void(bool ended)> done) override {
    if (!Ahead()) return;
    sequence_.requested_ = true;
    inner_->TerminateOwnSession(Gated(std::move(done)));
  }

 private:
  // A stop or a Cancel that has reached the program ends the run here, and closes this.
  bool Ahead() { return *open_ && sequence_.GoingOn() && *open_; }
  std::weak_ptr<bool> Token() const { return open_; }
  static bool IsOpen(const std::weak_ptr<bool>& token) {
    const std::shared_ptr<bool> open = token.lock();
    return open && *open;
  }
  std::function<void(bool)> Gated(std::function<void(bool)> done) const {
    return [open = Token(), done = std::move(done)](bool answer) {
      if (IsOpen(open)) done(answer);
    };
  }

  SessionManager* inner_;
  CCheckSequence& sequence_;
  // Shared with the answers still out, which may come after this has gone.
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

CCheckSequence::CCheckSequence(CAppSettings& settings, CheckView& view, DlgServices services)
    : settings_(settings),
      view_(view),
      services_(services),
      changes_(services.clock ? *services.clock : steady_clock_, 100, ID_ATTEMPT_TIMER),
      loads_(services.clock ? *services.clock : steady_clock_, 2000, ID_PORTAL_TIMER),
      sessions_(std::make_unique<UntilEnded>(services.sessions, *this)) {}

CCheckSequence::~CCheckSequence() = default;

void CCheckSequence::DeriveStages() {
  for (const StageRow& row : Stages()) passed_[row.stage] = !StageConfigured(row, settings_);
  if (services_.probes) services_.probes->SetWantedStatus(settings_.General.CheckURLStatus);
  reason_texts_ = ReasonTextsOf(settings_);
  // The failure action's connection is made while the run has every resource it started
  // with, and its requests then go out the moment they are made.
  if (FailActionFlags(settings_.General.FailAction) != 0) sessions_->Prepare();
}

bool CCheckSequence::CancelEnabled() const {
  return !settings_.General.DisableCancel;
}

bool CCheckSequence::AllPassed() const {
  for (const StageRow& row : Stages()) {
    if (!passed_[row.stage]) return false;
  }
  return true;
}

void CCheckSequence::ShowStage(Stage stage) {
  // Under the error page the status line keeps the time-out's text.
  if (in_message_) return;
  std::string text = WithCount(settings_.Status.*StageOf(stage).status_text, m_nTicks);
  // With ShowReasons the last failure's reason stays beside the stage's count.
  const Reason reason = last_reason_[stage];
  if (settings_.General.ShowReasons && reason != Reason::kNone) {
    const std::string& words = reason_texts_[static_cast<size_t>(reason)];
    if (!words.empty()) text += " \u2014 " + words;
  }
  view_.SetStatus(text);
}

void CCheckSequence::StartPass(bool by_tick) {
  pass_ = Pass{true, by_tick, m_nTicks, 0};
  changes_.throttle.Begin();
  loads_.throttle.Begin();
  Continue();
}

void CCheckSequence::Continue() {
  const auto& rows = Stages();
  for (; pass_.next < rows.size(); ++pass_.next) {
    const StageRow& row = rows[pass_.next];
    // Nothing but the connected state is tried without a connection.
    if (!passed_[Stage::kConnected]) {
      if (row.stage != Stage::kConnected) break;
    }
    if (passed_[row.stage]) continue;
    const Stage stage = row.stage;
    ShowStage(stage);
    calls_[stage] = services_.probes->Start(
        stage, StageTarget(row, settings_),
        [this, stage](ProbeResult result) { OnProbeDone(stage, std::move(result)); });
    return;
  }
  FinishPass();
}

void CCheckSequence::OnProbeDone(Stage stage, ProbeResult result) {
  // A late answer (the run ended, or the call was dropped) must change nothing.
  const auto& rows = Stages();
  if (ended_ || !pass_.running || pass_.next >= rows.size() || rows[pass_.next].stage != stage) {
    return;
  }
  // Released when this returns: the call has answered.
  const std::unique_ptr<ProbeCall> finished = std::move(calls_[stage]);
  const StageRow& row = rows[pass_.next];
  if (result.Passed() && row.detail == StageDetail::kLocalAddress) {
    // A text prefix, byte for byte: "10.1" takes 10.10.0.5 too.
    const std::string& prefix = StageTarget(row, settings_);
    if (result.detail.compare(0, prefix.size(), prefix) != 0) {
      result = {ProbeOutcome::kFailed, result.detail, Reason::kAddressMismatch};
    }
  }
  const int n = m_nTicks;
  passed_[stage] = result.Passed();
  const Reason reason_before = last_reason_[stage];
  last_reason_[stage] = result.reason;
  Log().Tried(stage, n, result);
  // Recorded before anything is shown: a tick that falls due while the box below is open
  // finds the stage answered and the pass still out.
  if (result.reason == Reason::kPortal && stage == Stage::kURL) OpenPortal(result);
  if (in_message_) {
    // The page shows: the status line keeps the time-out's text.
  } else if (result.outcome == ProbeOutcome::kRedirected) {
    // A portal or a log-in page sends the check elsewhere: say where, until the next text.
    view_.SetStatus(WithCount(settings_.Status.*row.status_text, n) + " (redirected to " +
                    result.detail + ")");
  } else if (!result.Passed() && settings_.General.ShowReasons && result.reason != reason_before) {
    ShowStage(stage);
  }
  if (result.outcome == ProbeOutcome::kNoIcmp) {
    services_.boxes->ShowUnowned("Could not load ICMP.DLL", "Error:");
    // Ended meanwhile (a Cancel, a stop, the time-out of a tick inside the box).
    if (ended_ || !pass_.running) return;
  }
  ++pass_.next;
  Continue();
}

void CCheckSequence::FinishPass() {
  const Pass pass = pass_;
  pass_.running = false;
  changes_.throttle.End();
  loads_.throttle.End();
  if (AllPassed()) {
    Succeed();
    return;
  }
  if (in_message_) {
    // A Retry that came while an earlier pass was out gets a pass of its own, begun after
    // the click.
    if (retry_wanted_) {
      retry_wanted_ = false;
      StartPass(/*by_tick=*/false);
      return;
    }
    view_.UpdateMessageWindow(Log().PageReport(m_nTicks));
    Schedule(changes_);
    return;
  }
  const int wait = settings_.General.WaitTime;
  if (pass.by_tick && wait > 0 && pass.tick > wait && !TimeOutHeld()) {
    TimeOut(pass.tick);
    return;
  }
  // A cause that arrived during the pass waits for its own.
  Schedule(changes_);
  Schedule(loads_);
}

void CCheckSequence::DropPass() {
  for (const StageRow& row : Stages()) calls_[row.stage].reset();
  if (pass_.running) {
    pass_.running = false;
    changes_.throttle.End();
    loads_.throttle.End();
  }
}

void CCheckSequence::End(int result) {
  ended_ = true;
  DropPass();
  sessions_->Close();
  StopWatching();
  ClosePortal();
  view_.EndDialog(result);
}

int64_t CCheckSequence::NowMs() const {
  return (services_.clock ? *services_.clock : steady_clock_).NowMs();
}

bool CCheckSequence::TimeOutHeld() const {
  return portal_.open && NowMs() - portal_.opened_ms <
                             static_cast<int64_t>(settings_.General.PortalWaitTime) * 1000;
}

void CCheckSequence::OpenPortal(const ProbeResult& result) {
  if (!settings_.General.PortalLogin || portal_.open || in_message_ || ended_) return;
  const int64_t now = NowMs();
  // The person closed it: not again for a minute.
  if (portal_.closed_once && now - portal_.closed_ms <= kPortalReopenMs) return;
  const std::string& page = result.page.empty() ? settings_.General.CheckURL : result.page;
  HttpUrl parts;
  std::string why;
  if (!ParseHttpUrl(page, parts, why)) return;
  if (!view_.OpenPortalWindow(page, parts.host, settings_)) {
    Log().Noted("the log-in window for " + UrlForDisplay(page) + " could not be opened");
    // Not tried again on every tick.
    portal_.closed_once = true;
    portal_.closed_ms = now;
    return;
  }
  portal_.open = true;
  portal_.opened_ms = now;
  Log().Noted("the network needs a web login: a log-in window shows " + UrlForDisplay(page));
}

void CCheckSequence::ClosePortal() {
  CancelWake(loads_);
  if (!portal_.open) return;
  portal_.open = false;
  view_.ClosePortalWindow();
}

void CCheckSequence::OnPortalLoaded() {
  if (ended_ || !portal_.open) return;
  loads_.throttle.Changed();
  Schedule(loads_);
}

void CCheckSequence::OnPortalClosed() {
  if (ended_ || !portal_.open) return;
  portal_.open = false;
  portal_.closed_once = true;
  portal_.closed_ms = NowMs();
  CancelWake(loads_);
  Log().Noted("the log-in window was closed");
}

void CCheckSequence::OnRetry() {
  if (ended_ || !in_message_) return;
  Log().Noted("Retry on the error page");
  if (pass_.running) {
    retry_wanted_ = true;
    return;
  }
  StartPass(/*by_tick=*/false);
}

void CCheckSequence::StopWatching() {
  watch_.reset();
  CancelWake(changes_);
}

void CCheckSequence::Watch(std::unique_ptr<NetworkWatch> watch) {
  if (ended_ || AllPassed()) return;
  watch_ = std::move(watch);
}

void CCheckSequence::OnNetworkChange() {
  if (!watch_) return;
  changes_.throttle.Changed();
  Schedule(changes_);
}

bool CCheckSequence::Wanted(const Extra& extra) const {
  return &extra == &changes_ ? watch_ != nullptr : portal_.open;
}

void CCheckSequence::Schedule(Extra& extra) {
  // Before the first tick there is no tick to number an attempt by; the first tick tries
  // every stage anyway.
  if (!Wanted(extra) || extra.timer_set || m_nTicks == 0) return;
  const int64_t delay = extra.throttle.DelayMs();
  if (delay == AttemptThrottle::kNone) return;
  // Never from inside the cause's own handler: the attempt may end the run, and with it
  // the watch or the window. A period of 0 would be no timer at all.
  extra.timer_set = true;
  view_.SetTimer(extra.timer, delay > 0 ? static_cast<unsigned>(delay) : 1);
}

void CCheckSequence::Attempt(Extra& extra) {
  CancelWake(extra);
  if (ended_ || !Wanted(extra)) return;
  // A pass is out: the cause is acted on once it has ended.
  const int64_t delay = extra.throttle.DelayMs();
  if (delay == AttemptThrottle::kNone) return;
  if (delay > 0) {
    Schedule(extra);
    return;
  }
  extra.throttle.Attempting();
  StartPass(/*by_tick=*/false);
}

void CCheckSequence::CancelWake(Extra& extra) {
  if (!extra.timer_set) return;
  extra.timer_set = false;
  view_.KillTimer(extra.timer);
}

bool CCheckSequence::GoingOn() {
  if (ended_) return false;
  view_.TakePendingInput();
  return !ended_;
}

void CCheckSequence::Succeed() {
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;
  // A Cancel or a stop that came before the success wins: nothing is started.
  if (!GoingOn()) return;
  StopWatching();
  view_.KillTimer(ID_CHECK_TIMER);
  // The application is not to start under the error page or the log-in window.
  ClosePortal();
  if (in_message_) view_.CloseMessageWindow();
  view_.SetStatus(status.InternetConnected);
  Log().Ready();
  int result = IDOK;
  if (!general.Application.empty()) {
    view_.SetStatus(status.StartingApplication);
    // Handed over once the window has closed, by whoever ran it.
    if (general.ExecApplication) {
      m_strHandOver = general.Application;
    } else if (!LaunchApplication()) {
      result = kCannotStartExitCode;
    }
  }
  End(result);
}

void CCheckSequence::TimeOut(int n) {
  // What is still out counts as failed.
  DropPass();
  ClosePortal();
  const bool keep_checking = settings_.Message.KeepChecking != 0;
  if (!keep_checking) {
    StopWatching();
    view_.KillTimer(ID_CHECK_TIMER);
  }
  view_.SetVerdict(Log().PageReport(n), Log().VerdictLine());
  view_.SetStatus(settings_.Status.TimedOut);
  // Ticks, network changes and Retry clicks go on reaching the sequence meanwhile; a pass
  // that passes every stage closes the window and ends the run as a success.
  in_message_ = true;
  const int result = view_.RunMessageWindow(settings_);
  in_message_ = false;
  retry_wanted_ = false;
  // A stop request closed the message window, or the checks passed under it: no failure
  // action.
  if (ended_) return;
  if (keep_checking) {
    DropPass();
    StopWatching();
    view_.KillTimer(ID_CHECK_TIMER);
  }
  if (result == kMessageWindowLostDisplay) {
    End(-1);
    return;
  }
  Log().TimedOut(n, result);
  if (result != IDOK && DoFailAction(result)) return;
  End(result);
}

void CCheckSequence::OnTimer(unsigned id) {
  if (ended_) return;
  for (Extra* extra : {&changes_, &loads_}) {
    if (id == extra->timer) {
      Attempt(*extra);
      return;
    }
  }
  if (id != ID_CHECK_TIMER) return;
  // Without KeepChecking nothing is tried behind the error page (a tick already due when
  // the timer stopped).
  if (in_message_ && !settings_.Message.KeepChecking) return;
  // The failure action's requests are out: the time-out has stopped the check timer.
  if (fail_action_out_) return;

  const int n = ++m_nTicks;
  if (pass_.running) {
    const int wait = settings_.General.WaitTime;
    // Under the error page the time-out has come already; an open log-in window holds it.
    if (!in_message_ && wait > 0 && n > wait && !TimeOutHeld()) {
      TimeOut(n);
      return;
    }
    // The stage still out keeps its probe; only its number moves on.
    ShowStage(Stages()[pass_.next].stage);
    return;
  }
  changes_.throttle.Covered();
  loads_.throttle.Covered();
  StartPass(/*by_tick=*/true);
}

void CCheckSequence::OnCancelClicked() {
  // A disabled Cancel disables every way to cancel: the button, Escape and the close request.
  if (!CancelEnabled() || ended_ || requested_) return;
  view_.KillTimer(ID_CHECK_TIMER);
  view_.SetStatus(kCancelledStatusText);
  End(IDCANCEL);
}

bool CCheckSequence::OnStopRequest() {
  // Whatever the Cancel lock; once the run has ended, or the exit has been requested, there
  // is nothing left to stop.
  if (ended_ || requested_) return false;
  view_.KillTimer(ID_CHECK_TIMER);
  view_.SetStatus(kCancelledStatusText);
  End(IDCANCEL);
  return true;
}

bool CCheckSequence::LaunchApplication() {
  if (services_.launcher->StartCommandLine(settings_.General.Application)) return true;
  services_.boxes->Show("Can not create process.", "ERROR:");
  return false;
}

bool CCheckSequence::DoFailAction(int result) {
  const unsigned flags = FailActionFlags(settings_.General.FailAction);
  if (flags == 0) return false;
  fail_action_out_ = true;
  ::DoExitWindows(flags, *sessions_, *services_.boxes, [this, result](bool) {
    // Only while the run goes on: the gate drops answers after its end.
    fail_action_out_ = false;
    End(result);
  });
  return true;
}
