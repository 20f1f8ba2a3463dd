// The progress window's logic: its initialisation, and the check sequence that its timer and
// its Cancel drive.
#ifndef UPLINKER_UI_UPLINKER_DLG_H_
#define UPLINKER_UI_UPLINKER_DLG_H_

#include <string>
#include <vector>

#include "check/check_sequence.h"
#include "check/run_log.h"
#include "ui/logged_view.h"

class CAppSettings;
class ProgressView;

constexpr int IDC_STATUS = 1000;

class CUplinkerDlg {
 public:
  CUplinkerDlg(CAppSettings& settings, std::vector<std::string> args, ProgressView& view,
               DlgServices services);

  // Icons, command-line overrides, first status text, stage flags, Cancel lock,
  // always-on-top, size, position and, last, the check timer.
  bool OnInitDialog();
  // A tick of the check timer, the Cancel command and a request from outside to stop the run
  // (SIGTERM, SIGHUP), handed to the check sequence (check/check_sequence.h says what each
  // does). A stop request also ends the message window or a message box, which the view
  // closes afterwards.
  void OnTimer(unsigned id) { sequence_.OnTimer(id); }
  void OnCancelClicked() { sequence_.OnCancelClicked(); }
  bool OnStopRequest() { return sequence_.OnStopRequest(); }
  void OnRetry() { sequence_.OnRetry(); }
  void OnPortalLoaded() { sequence_.OnPortalLoaded(); }
  void OnPortalClosed() { sequence_.OnPortalClosed(); }
  const std::string& HandOverCommandLine() const { return sequence_.HandOverCommandLine(); }
  bool CancelEnabled() const { return sequence_.CancelEnabled(); }

  // The command-line scan of the overrides.
  void ParseCommandLine();

  CCheckSequence& sequence() { return sequence_; }

 private:
  CAppSettings& settings_;
  std::vector<std::string> args_;
  RunLog no_log_;
  // Every status text passes through it to the log.
  LoggedView logged_view_;
  ProgressView& view_;
  CCheckSequence sequence_;
};

extern const char kFirstStatusText[];  // "Checking for Internet Conneciton..."

#endif  // UPLINKER_UI_UPLINKER_DLG_H_
