// The progress window where no display can be opened: the same run without a window. The
// status texts and message boxes become lines on standard error (see TerminalLines), the
// timer runs on the GLib main loop, and Ctrl+C (SIGINT) is the Cancel button: ignored while
// Cancel is disabled, when the first one says once how to stop the run instead (SIGTERM).
// Size, position, icons and always-on-top have nothing to act on. A
// time-out cannot show the error page: the run goes on as when no page is configured, and
// one line says that the page was not shown.
#ifndef UPLINKER_UI_PROGRESS_WINDOW_TERM_H_
#define UPLINKER_UI_PROGRESS_WINDOW_TERM_H_

#include <glib.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/progress_view.h"
#include "ui/terminal_lines.h"
#include "ui/uplinker_dlg.h"

class TerminalProgressView : public ProgressView {
 public:
  // |lines| must outlive it.
  TerminalProgressView(CAppSettings& settings, std::vector<std::string> args, DlgServices services,
                       TerminalLines& lines);
  // Releases the timers and gives SIGINT back to the system.
  ~TerminalProgressView() override;
  TerminalProgressView(const TerminalProgressView&) = delete;
  TerminalProgressView& operator=(const TerminalProgressView&) = delete;

  // Initialises the run and runs the main loop until EndDialog; returns its result.
  int DoModal();
  // A stop request (SIGTERM, SIGHUP): the run ends as by Cancel, whatever the Cancel lock.
  // False when the run had ended or acted already.
  bool Stop() { return dlg_.OnStopRequest(); }
  // How stop requests that have reached the process are handed on at once (the stop
  // signals' DeliverNow): TakePendingInput calls it.
  void SetStopCheck(std::function<void()> check) { stop_check_ = std::move(check); }
  const std::string& HandOverCommandLine() const { return dlg_.HandOverCommandLine(); }

  // ProgressView
  void SetIcons() override {}
  // The time-out's text carries the verdict, when one was told.
  void SetStatus(const std::string& text) override {
    lines_.Status(verdict_.empty() ? text : text + " \u2014 " + verdict_);
    verdict_.clear();
  }
  void SetVerdict(const std::string&, const std::string& line) override { verdict_ = line; }
  void DisableCancel() override { cancel_disabled_ = true; }
  void MakeTopmost() override {}
  void Resize(int, int) override {}
  void Move(int, int) override {}
  void SetTimer(unsigned id, unsigned ms) override;
  void KillTimer(unsigned id) override;
  void EndDialog(int result) override;
  int RunMessageWindow(const CAppSettings& settings) override;
  void TakePendingInput() override {
    if (stop_check_) stop_check_();
  }

 private:
  struct Timer;
  static gboolean OnTimer(gpointer timer);
  static gboolean OnInterrupt(gpointer self);

  CUplinkerDlg dlg_;
  TerminalLines& lines_;
  std::string verdict_;
  std::function<void()> stop_check_;
  GMainLoop* loop_ = nullptr;
  std::map<unsigned, guint> timers_;
  guint interrupt_ = 0;
  bool ended_ = false;
  int result_ = -1;
  bool cancel_disabled_ = false;
  bool said_cancel_disabled_ = false;
};

extern const char kPageNotShownText[];
// Said on the first Ctrl+C while Cancel is disabled.
extern const char kCancelDisabledText[];  // "Cancel is disabled; stop with SIGTERM"

#endif  // UPLINKER_UI_PROGRESS_WINDOW_TERM_H_
