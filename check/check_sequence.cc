#include "check/check_sequence.h"

#include <cstdio>
#include <utility>

#include "base/message_box.h"
#include "base/text_line.h"
#include "check/check_view.h"

#include "check/fail_action.h"
#include "check/launch.h"
#include "check/network_watch.h"
#include "check/probes.h"
#include "settings/app_settings.h"

const char kCancelledStatusText[] = "Internet Connection Check Canceled.";

namespace {

// Marks a tick or an attempt as running for as long as it lives, whichever way it returns.
class Running {
 public:
  Running(AttemptThrottle& throttle, int& attempt_tick, int tick)
      : throttle_(throttle), attempt_tick_(attempt_tick), saved_(attempt_tick) {
    throttle_.Begin();
    attempt_tick_ = tick;
  }
  ~Running() {
    attempt_tick_ = saved_;
    throttle_.End();
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  AttemptThrottle& throttle_;
  int& attempt_tick_;
  const int saved_;
};

}  // namespace

CCheckSequence::CCheckSequence(CAppSettings& settings, CheckView& view, DlgServices services)
    : settings_(settings),
      view_(view),
      services_(services),
      throttle_(services.clock ? *services.clock : steady_clock_) {}

CCheckSequence::~CCheckSequence() = default;

void CCheckSequence::DeriveStages() {
  const GeneralSettings& general = settings_.General;
  if (!general.IPAddress.empty()) m_bAddressOk = false;
  if (!general.ResolveHost.empty()) m_bResolveOk = false;
  if (!general.PingHost.empty()) m_bPingOk = false;
  if (!general.ConnectHost.empty()) m_bConnectOk = false;
  if (!general.CheckURL.empty()) m_bURLOk = false;
}

bool CCheckSequence::CancelEnabled() const {
  return !settings_.General.DisableCancel;
}

bool CCheckSequence::GetLocalAddress(std::string& address) {
  return services_.probes->GetLocalAddress(address);
}

bool CCheckSequence::CanResolve(std::string host) {
  return services_.probes->CanResolve(host);
}

bool CCheckSequence::CanPing(std::string host) {
  return services_.probes->CanPing(host);
}

bool CCheckSequence::CanConnect(std::string host_port) {
  return services_.probes->CanConnect(host_port);
}

bool CCheckSequence::CanFetch(std::string url, std::string& redirected_to) {
  return services_.probes->CanFetch(url, redirected_to);
}

bool CCheckSequence::ShowStage(const std::string& text, int n) {
  // Ended inside the last probe: the status keeps what the end showed.
  if (ended_) return false;
  view_.SetStatus(WithCount(text, n));
  return KeepGoing();
}

bool CCheckSequence::KeepGoing() {
  // A probe blocks the window: what the user did meanwhile (a Cancel) is handled here, and
  // a tick whose window has ended does nothing more, whether the end came now or inside a
  // probe's own message box.
  // An attempt also stops once a tick has run inside that pause: the tick tried the stages.
  return view_.HandlePendingInput() && !ended_ && !Overtaken();
}

bool CCheckSequence::Overtaken() const {
  // A tick that ran inside a probe's own message box answered for the stage: what the
  // attempt's probe says afterwards must not undo a pass.
  return attempt_tick_ >= 0 && attempt_tick_ != m_nTicks;
}

void CCheckSequence::End(int result) {
  ended_ = true;
  StopWatching();
  view_.EndDialog(result);
}

bool CCheckSequence::AllPassed() const {
  return m_bConnected && m_bAddressOk && m_bResolveOk && m_bPingOk && m_bConnectOk && m_bURLOk;
}

void CCheckSequence::StopWatching() {
  watch_.reset();
  if (attempt_timer_set_) {
    attempt_timer_set_ = false;
    view_.KillTimer(ID_ATTEMPT_TIMER);
  }
}

void CCheckSequence::Watch(std::unique_ptr<NetworkWatch> watch) {
  if (ended_ || AllPassed()) return;
  watch_ = std::move(watch);
}

void CCheckSequence::OnNetworkChange() {
  if (!watch_) return;
  throttle_.Changed();
  ScheduleAttempt();
}

void CCheckSequence::ScheduleAttempt() {
  // Before the first tick there is no tick to number an attempt by; the first tick tries
  // every stage anyway.
  if (!watch_ || attempt_timer_set_ || m_nTicks == 0) return;
  const int64_t delay = throttle_.DelayMs();
  if (delay == AttemptThrottle::kNone) return;
  // Never from inside the change's own handler: the attempt may end the run, and with it
  // the watch. A period of 0 would be no timer at all.
  attempt_timer_set_ = true;
  view_.SetTimer(ID_ATTEMPT_TIMER, delay > 0 ? static_cast<unsigned>(delay) : 1);
}

void CCheckSequence::Attempt() {
  if (ended_ || !watch_) return;
  const int64_t delay = throttle_.DelayMs();
  if (delay == AttemptThrottle::kNone) return;
  if (delay > 0) {
    ScheduleAttempt();
    return;
  }
  throttle_.Attempting();
  const int n = m_nTicks;
  bool finished;
  {
    Running running(throttle_, attempt_tick_, n);
    finished = RunStages(n) && KeepGoing();
  }
  if (ended_) return;
  if (finished && AllPassed()) {
    Succeed();
    return;
  }
  ScheduleAttempt();
}

bool CCheckSequence::RunStages(int n) {
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;
  if (!m_bConnected) {
    if (!ShowStage(status.CheckingNetwork, n)) return false;
    const bool connected = services_.probes->IsConnected();
    if (Overtaken()) return false;
    m_bConnected = connected;
    Log().Tried(RunStage::kConnected, n, m_bConnected);
  }
  if (m_bConnected) {
    // Each pending stage is tried on every connected tick, whatever the others answered.
    if (!m_bAddressOk) {
      if (!ShowStage(status.CheckingIPAddress, n)) return false;
      std::string address;
      GetLocalAddress(address);
      if (Overtaken()) return false;
      const std::string& prefix = general.IPAddress;
      m_bAddressOk = address.compare(0, prefix.size(), prefix) == 0;
      Log().Tried(RunStage::kAddress, n, m_bAddressOk);
    }
    if (!m_bResolveOk) {
      if (!ShowStage(status.ResolvingHost, n)) return false;
      const bool resolved = CanResolve(general.ResolveHost);
      if (Overtaken()) return false;
      m_bResolveOk = resolved;
      Log().Tried(RunStage::kResolve, n, m_bResolveOk);
    }
    if (!m_bPingOk) {
      if (!ShowStage(status.PingingHost, n)) return false;
      const bool pinged = CanPing(general.PingHost);
      if (Overtaken()) return false;
      m_bPingOk = pinged;
      Log().Tried(RunStage::kPing, n, m_bPingOk);
    }
    if (!m_bConnectOk) {
      if (!ShowStage(status.ConnectingHost, n)) return false;
      const bool connected = CanConnect(general.ConnectHost);
      if (Overtaken()) return false;
      m_bConnectOk = connected;
      Log().Tried(RunStage::kConnect, n, m_bConnectOk);
    }
    if (!m_bURLOk) {
      if (!ShowStage(status.CheckingURL, n)) return false;
      std::string redirected_to;
      const bool fetched = CanFetch(general.CheckURL, redirected_to);
      if (Overtaken()) return false;
      m_bURLOk = fetched;
      // A portal or a log-in page sends the check elsewhere: say where, until the next tick.
      if (!m_bURLOk && !redirected_to.empty()) {
        view_.SetStatus(WithCount(status.CheckingURL, n) + " (redirected to " + redirected_to +
                        ")");
      }
      Log().Tried(RunStage::kURL, n, m_bURLOk);
    }
  }
  return true;
}

void CCheckSequence::Succeed() {
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;
  StopWatching();
  view_.KillTimer(ID_CHECK_TIMER);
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

void CCheckSequence::OnTimer(unsigned id) {
  if (ended_) return;
  if (id == ID_ATTEMPT_TIMER) {
    if (attempt_timer_set_) {
      attempt_timer_set_ = false;
      view_.KillTimer(ID_ATTEMPT_TIMER);
    }
    Attempt();
    return;
  }
  if (id != ID_CHECK_TIMER) return;
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;

  const int n = ++m_nTicks;
  throttle_.Covered();
  {
    // A tick is never an attempt, also when it falls due inside one.
    Running running(throttle_, attempt_tick_, -1);
    if (!RunStages(n)) return;
    // A Cancel or a stop request during the last probe (or inside its message box) comes
    // before the tick's outcome.
    if (!KeepGoing()) return;
  }

  if (AllPassed()) {
    Succeed();
    return;
  }

  if (general.WaitTime > 0 && n > general.WaitTime) {
    StopWatching();
    view_.KillTimer(ID_CHECK_TIMER);
    view_.SetStatus(status.TimedOut);
    const int result = view_.RunMessageWindow(settings_);
    // A stop request closed the message window: no failure action.
    if (ended_) return;
    if (result == kMessageWindowLostDisplay) {
      End(-1);
      return;
    }
    Log().TimedOut(n, result);
    if (result != IDOK) DoFailAction();
    End(result);
    return;
  }
  // A change that arrived during the tick waits for its own attempt.
  ScheduleAttempt();
}

void CCheckSequence::OnCancelClicked() {
  // A disabled Cancel disables every way to cancel: the button, Escape and the close request.
  if (!CancelEnabled() || ended_) return;
  view_.KillTimer(ID_CHECK_TIMER);
  view_.SetStatus(kCancelledStatusText);
  End(IDCANCEL);
}

void CCheckSequence::OnStopRequest() {
  // Whatever the Cancel lock; once the run has ended there is nothing left to stop.
  if (ended_) return;
  view_.KillTimer(ID_CHECK_TIMER);
  view_.SetStatus(kCancelledStatusText);
  End(IDCANCEL);
}

bool CCheckSequence::LaunchApplication() {
  if (services_.launcher->StartCommandLine(settings_.General.Application)) return true;
  services_.boxes->Show("Can not create process.", "ERROR:");
  return false;
}

void CCheckSequence::DoFailAction() {
  const unsigned flags = FailActionFlags(settings_.General.FailAction);
  if (flags != 0) DoExitWindows(flags);
}

bool CCheckSequence::DoExitWindows(unsigned flags) {
  return ::DoExitWindows(flags, *services_.sessions, *services_.boxes);
}
