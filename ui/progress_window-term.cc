#include "ui/progress_window-term.h"

#include <glib-unix.h>
#include <signal.h>

#include "check/network_watch.h"
#include "ui/html_dlg.h"

const char kPageNotShownText[] = "the error page was not shown: there is no display";
const char kCancelDisabledText[] = "Cancel is disabled; stop with SIGTERM";

struct TerminalProgressView::Timer {
  TerminalProgressView* view;
  unsigned id;
};

TerminalProgressView::TerminalProgressView(CAppSettings& settings, std::vector<std::string> args,
                                           DlgServices services, TerminalLines& lines)
    : dlg_(settings, std::move(args), *this, services), lines_(lines) {}

TerminalProgressView::~TerminalProgressView() {
  for (auto& timer : timers_) g_source_remove(timer.second);
  // The default action again: a Ctrl+C after the run (during a hand-over) ends the process.
  if (interrupt_) g_source_remove(interrupt_);
  if (loop_) g_main_loop_unref(loop_);
}

int TerminalProgressView::DoModal() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  interrupt_ = g_unix_signal_add(SIGINT, &TerminalProgressView::OnInterrupt, this);
  dlg_.OnInitDialog();
  // Listening as the window does, once the check timer runs; the sequence drops the watch
  // when it ends.
  CCheckSequence& sequence = dlg_.sequence();
  sequence.Watch(NewSystemNetworkWatch([&sequence] { sequence.OnNetworkChange(); }));
  if (!ended_) g_main_loop_run(loop_);
  // Whatever follows (a box of a failed hand-over, the shell's prompt) starts a line of its own.
  lines_.Finish();
  return result_;
}

gboolean TerminalProgressView::OnInterrupt(gpointer self) {
  auto* view = static_cast<TerminalProgressView*>(self);
  if (view->ended_) return G_SOURCE_CONTINUE;
  if (!view->cancel_disabled_) {
    view->dlg_.OnCancelClicked();
  } else if (!view->said_cancel_disabled_) {
    // Ignored, as the button is; one line says how to stop the run after all.
    view->said_cancel_disabled_ = true;
    view->lines_.Say(kCancelDisabledText);
  }
  return G_SOURCE_CONTINUE;
}

gboolean TerminalProgressView::OnTimer(gpointer data) {
  const Timer* timer = static_cast<Timer*>(data);
  // GLib never dispatches a source again while its callback runs, so ticks cannot nest; a
  // tick that outlasts the period is followed by one expiry, not by the ones it missed.
  timer->view->dlg_.OnTimer(timer->id);
  return G_SOURCE_CONTINUE;
}

void TerminalProgressView::SetTimer(unsigned id, unsigned ms) {
  KillTimer(id);
  if (ended_) return;
  timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &TerminalProgressView::OnTimer,
                                   new Timer{this, id},
                                   [](gpointer timer) { delete static_cast<Timer*>(timer); });
}

void TerminalProgressView::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

void TerminalProgressView::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  for (auto& timer : timers_) g_source_remove(timer.second);
  timers_.clear();
  if (loop_) g_main_loop_quit(loop_);
}

int TerminalProgressView::RunMessageWindow(const CAppSettings&) {
  lines_.Say(kPageNotShownText);
  return RESULT_NO_ERROR_URL;
}
