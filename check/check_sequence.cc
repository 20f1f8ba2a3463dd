// The check sequence: what the progress window does on each tick of its check timer, and
// its two ways out.
#include <cstdio>

#include "check/fail_action.h"
#include "check/launch.h"
#include "check/probes.h"
#include "settings/app_settings.h"
#include "ui/message_box.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

const char kCancelledStatusText[] = "Internet Connection Check Canceled.";

void CUplinkerDlg::SetStageStatus(const std::string& text, int n) {
  view_.SetStatus(text + " " + std::to_string(n));
}

void CUplinkerDlg::OnTimer(unsigned id) {
  if (id != ID_CHECK_TIMER) return;
  const GeneralSettings& general = settings_.General;
  const StatusSettings& status = settings_.Status;

  const int n = ++m_nTicks;
  if (!m_bConnected) {
    SetStageStatus(status.CheckingNetwork, n);
    m_bConnected = services_.probes->IsConnected();
  }
  if (m_bConnected) {
    // Each pending stage is tried on every connected tick, whatever the others answered.
    if (!m_bAddressOk) {
      SetStageStatus(status.CheckingIPAddress, n);
      std::string address;
      GetLocalAddress(address);
      const std::string& prefix = general.IPAddress;
      m_bAddressOk = address.compare(0, prefix.size(), prefix) == 0;
    }
    if (!m_bResolveOk) {
      SetStageStatus(status.ResolvingHost, n);
      m_bResolveOk = CanResolve(general.ResolveHost);
    }
    if (!m_bPingOk) {
      SetStageStatus(status.PingingHost, n);
      m_bPingOk = CanPing(general.PingHost);
    }
    if (!m_bConnectOk) {
      SetStageStatus(status.ConnectingHost, n);
      m_bConnectOk = CanConnect(general.ConnectHost);
    }
    if (!m_bURLOk) {
      SetStageStatus(status.CheckingURL, n);
      std::string redirected_to;
      m_bURLOk = CanFetch(general.CheckURL, redirected_to);
      // A portal or a log-in page sends the check elsewhere: say where, until the next tick.
      if (!m_bURLOk && !redirected_to.empty()) {
        view_.SetStatus(status.CheckingURL + " " + std::to_string(n) + " (redirected to " +
                        redirected_to + ")");
      }
    }
  }

  if (m_bConnected && m_bAddressOk && m_bResolveOk && m_bPingOk && m_bConnectOk && m_bURLOk) {
    view_.KillTimer(ID_CHECK_TIMER);
    view_.SetStatus(status.InternetConnected);
    if (!general.Application.empty()) {
      view_.SetStatus(status.StartingApplication);
      LaunchApplication();
    }
    view_.EndDialog(IDOK);
    return;
  }

  if (general.WaitTime > 0 && n > general.WaitTime) {
    view_.KillTimer(ID_CHECK_TIMER);
    view_.SetStatus(status.TimedOut);
    const int result = view_.RunMessageWindow(settings_);
    if (result != IDOK) DoFailAction();
    view_.EndDialog(result);
  }
}

void CUplinkerDlg::OnCancelClicked() {
  // A disabled Cancel disables every way to cancel: the button, Escape and the close request.
  if (!CancelEnabled()) return;
  view_.KillTimer(ID_CHECK_TIMER);
  view_.SetStatus(kCancelledStatusText);
  view_.EndDialog(IDCANCEL);
}

void CUplinkerDlg::LaunchApplication() {
  if (!services_.launcher->StartCommandLine(settings_.General.Application)) {
    services_.boxes->Show("Can not create process.", "ERROR:");
  }
}

void CUplinkerDlg::DoFailAction() {
  const unsigned flags = FailActionFlags(settings_.General.FailAction);
  if (flags != 0) DoExitWindows(flags);
}

bool CUplinkerDlg::DoExitWindows(unsigned flags) {
  return ::DoExitWindows(flags, *services_.sessions, *services_.boxes);
}
