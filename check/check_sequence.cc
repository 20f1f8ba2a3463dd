#include "check/check_sequence.h"

#include <cstdio>
#include <utility>

#include "base/message_box.h"
#include "check/check_view.h"

#include "check/fail_action.h"
#include "check/launch.h"
#include "check/probes.h"
#include "settings/app_settings.h"

const char kCancelledStatusText[] = "Internet Connection Check Canceled.";

CCheckSequence::CCheckSequence(CAppSettings& settings, CheckView& view, DlgServices services)
    : settings_(settings), view_(view), services_(services) {}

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
  view_.SetStatus(text + " " + std::to_string(n));
  return KeepGoing();
}

bool CCheckSequence::KeepGoing() {
  // A probe blocks the window: what the user did meanwhile (a Cancel) is handled here, and
  // a tick whose window has ended does nothing more, whether the end came now or inside a
  // probe's own message box.
  return view_.HandlePendingInput() && !ended_;
}

void CCheckSequence::End(int result) {
  ended_ = true;
  view_.EndDialog(result);
}

void CCheckSequence::OnTimer(unsigned id) {
  if (id != ID_CHECK_TIMER || ended_) return;
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;

  const int n = ++m_nTicks;
  if (!m_bConnected) {
    if (!ShowStage(status.CheckingNetwork, n)) return;
    m_bConnected = services_.probes->IsConnected();
    Log().Tried(RunStage::kConnected, n, m_bConnected);
  }
  if (m_bConnected) {
    // Each pending stage is tried on every connected tick, whatever the others answered.
    if (!m_bAddressOk) {
      if (!ShowStage(status.CheckingIPAddress, n)) return;
      std::string address;
      GetLocalAddress(address);
      const std::string& prefix = general.IPAddress;
      m_bAddressOk = address.compare(0, prefix.size(), prefix) == 0;
      Log().Tried(RunStage::kAddress, n, m_bAddressOk);
    }
    if (!m_bResolveOk) {
      if (!ShowStage(status.ResolvingHost, n)) return;
      m_bResolveOk = CanResolve(general.ResolveHost);
      Log().Tried(RunStage::kResolve, n, m_bResolveOk);
    }
    if (!m_bPingOk) {
      if (!ShowStage(status.PingingHost, n)) return;
      m_bPingOk = CanPing(general.PingHost);
      Log().Tried(RunStage::kPing, n, m_bPingOk);
    }
    if (!m_bConnectOk) {
      if (!ShowStage(status.ConnectingHost, n)) return;
      m_bConnectOk = CanConnect(general.ConnectHost);
      Log().Tried(RunStage::kConnect, n, m_bConnectOk);
    }
    if (!m_bURLOk) {
      if (!ShowStage(status.CheckingURL, n)) return;
      std::string redirected_to;
      m_bURLOk = CanFetch(general.CheckURL, redirected_to);
      // A portal or a log-in page sends the check elsewhere: say where, until the next tick.
      if (!m_bURLOk && !redirected_to.empty()) {
        view_.SetStatus(status.CheckingURL + " " + std::to_string(n) + " (redirected to " +
                        redirected_to + ")");
      }
      Log().Tried(RunStage::kURL, n, m_bURLOk);
    }
  }
  // A Cancel or a stop request during the last probe (or inside its message box) comes
  // before the tick's outcome.
  if (!KeepGoing()) return;

  if (m_bConnected && m_bAddressOk && m_bResolveOk && m_bPingOk && m_bConnectOk && m_bURLOk) {
    view_.KillTimer(ID_CHECK_TIMER);
    view_.SetStatus(status.InternetConnected);
    Log().Ready();
    if (!general.Application.empty()) {
      view_.SetStatus(status.StartingApplication);
      // Handed over once the window has closed, by whoever ran it.
      if (general.ExecApplication) {
        m_strHandOver = general.Application;
      } else {
        LaunchApplication();
      }
    }
    End(IDOK);
    return;
  }

  if (general.WaitTime > 0 && n > general.WaitTime) {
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
  }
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

void CCheckSequence::LaunchApplication() {
  if (!services_.launcher->StartCommandLine(settings_.General.Application)) {
    services_.boxes->Show("Can not create process.", "ERROR:");
  }
}

void CCheckSequence::DoFailAction() {
  const unsigned flags = FailActionFlags(settings_.General.FailAction);
  if (flags != 0) DoExitWindows(flags);
}

bool CCheckSequence::DoExitWindows(unsigned flags) {
  return ::DoExitWindows(flags, *services_.sessions, *services_.boxes);
}
