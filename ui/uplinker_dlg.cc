#include "ui/uplinker_dlg.h"

#include <utility>

#include "settings/app_settings.h"
#include "settings/command_line.h"
#include "ui/progress_view.h"

const char kFirstStatusText[] = "Checking for Internet Conneciton...";

CUplinkerDlg::CUplinkerDlg(CAppSettings& settings, std::vector<std::string> args,
                           ProgressView& view, DlgServices services)
    : settings_(settings),
      args_(std::move(args)),
      logged_view_(view, services.log ? *services.log : no_log_),
      view_(logged_view_),
      sequence_(settings, logged_view_, services) {}

bool CUplinkerDlg::OnInitDialog() {
  const GeneralSettings& general = settings_.General;
  view_.SetIcons();
  ParseCommandLine();
  // The first text is the window's own; the Status section only speaks from the first tick.
  view_.SetStatus(kFirstStatusText);
  // Derived after the command line, so that its overrides count.
  sequence_.DeriveStages();
  if (general.DisableCancel) view_.DisableCancel();
  if (general.AlwaysOnTop) view_.MakeTopmost();
  if (general.Width != 0 && general.Height != 0) view_.Resize(general.Width, general.Height);
  if (general.Left != 0 && general.Top != 0) view_.Move(general.Left, general.Top);
  view_.SetTimer(ID_CHECK_TIMER, kCheckPeriodMs);
  sequence_.Log().Began(settings_);
  return true;
}

void CUplinkerDlg::ParseCommandLine() {
  ::ParseCommandLine(args_, settings_.General);
}
