/*
 * Sets up a run of the connection check and forwards its probe calls to the services it was given.
 * OnInitDialog applies the command line to the settings, clears the flag of each configured stage,
 * sets up the window and starts the check timer.
 */
#include "ui/uplinker_dlg.h"

#include <utility>

#include "app/command_line.h"
#include "check/probes.h"
#include "settings/app_settings.h"
#include "ui/progress_view.h"

const char kFirstStatusText[] = "Checking for Internet Conneciton...";

// The log and view members rely on declaration order: Log() reads services_ and may return
// no_log_, so both must be declared before logged_view_, and view_ after it.
CUplinkerDlg::CUplinkerDlg(CAppSettings& settings, std::vector<std::string> args,
                           ProgressView& view, DlgServices services)
    : settings_(settings),
      args_(std::move(args)),
      services_(services),
      logged_view_(view, Log()),
      view_(logged_view_) {}

bool CUplinkerDlg::OnInitDialog() {
  // A reference, so the overrides that ParseCommandLine writes are seen through it below.
  const GeneralSettings& general = settings_.General;
  view_.SetIcons();
  ParseCommandLine();
  // The first text is the window's own; the Status section only speaks from the first tick.
  view_.SetStatus(kFirstStatusText);
  // Derived after the command line, so that its overrides count.
  if (!general.IPAddress.empty()) m_bAddressOk = false;
  // Flags start true, so an empty setting leaves its stage counted as passed.
  if (!general.ResolveHost.empty()) m_bResolveOk = false;
  if (!general.PingHost.empty()) m_bPingOk = false;
  if (!general.ConnectHost.empty()) m_bConnectOk = false;
  if (!general.CheckURL.empty()) m_bURLOk = false;
  if (general.DisableCancel) view_.DisableCancel();
  if (general.AlwaysOnTop) view_.MakeTopmost();
  if (general.Width != 0 && general.Height != 0) view_.Resize(general.Width, general.Height);
  // Zero in either value means unset: Left 0 with Top 200 moves nothing.
  if (general.Left != 0 && general.Top != 0) view_.Move(general.Left, general.Top);
  view_.SetTimer(ID_CHECK_TIMER, kCheckPeriodMs);
  Log().Began(settings_);
  return true;
}

bool CUplinkerDlg::CancelEnabled() const {
  return !settings_.General.DisableCancel;
}

void CUplinkerDlg::ParseCommandLine() {
  ::ParseCommandLine(args_, services_.option_marks, settings_.General);
}

bool CUplinkerDlg::GetLocalAddress(std::string& address) {
  return services_.probes->GetLocalAddress(address);
}

bool CUplinkerDlg::CanResolve(std::string host) {
  return services_.probes->CanResolve(host);
}

bool CUplinkerDlg::CanPing(std::string host) {
  return services_.probes->CanPing(host);
}

bool CUplinkerDlg::CanConnect(std::string host_port) {
  return services_.probes->CanConnect(host_port);
}

bool CUplinkerDlg::CanFetch(std::string url, std::string& redirected_to) {
  return services_.probes->CanFetch(url, redirected_to);
}
