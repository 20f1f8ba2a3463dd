#include "ui/dialog-gtk.h"

struct GtkDialogBase::TimerSource {
  GSource base;
  GtkDialogBase* owner;
  unsigned id;
  gint64 period_us;
  gint64 next_us;
};

namespace {

constexpr int kTimerPriority = G_PRIORITY_DEFAULT_IDLE;
static_assert(kTimerPriority > GDK_PRIORITY_REDRAW && kTimerPriority > GDK_PRIORITY_EVENTS,
              "timers must come after input and drawing");

}  // namespace

// Timers are dispatched by their own source type, which needs no prepare or check of its own
// (each source's ready time does that); GLib only reads the table.
const GSourceFuncs GtkDialogBase::kTimerFuncs = {nullptr, nullptr, &GtkDialogBase::DispatchTimer,
                                                 nullptr, nullptr, nullptr};

gboolean GtkDialogBase::DispatchTimer(GSource* source, GSourceFunc, gpointer) {
  auto* timer = reinterpret_cast<TimerSource*>(source);
  // GLib never dispatches a source again while its dispatch runs, so ticks cannot nest even
  // when OnTimer opens a message box with a main loop of its own.
  const gint64 began = g_get_monotonic_time();
  timer->owner->OnTimer(timer->id);
  if (g_source_is_destroyed(source)) return G_SOURCE_REMOVE;
  // The schedule stays on whole periods from SetTimer, so ticks do not drift. A call that
  // came a whole period or more late (the process was stopped, or the loop was held up) stood
  // for every expiry missed before it: the schedule starts again from it, one period on. When
  // OnTimer itself outlasted one or more periods, the latest expiry it missed is delivered
  // once, right away, and the others are dropped: a long tick counts as one, and nothing
  // catches up.
  const gint64 period = timer->period_us;
  gint64 due = timer->next_us + period;
  if (due <= began) due = began + period;
  const gint64 now = g_get_monotonic_time();
  if (due <= now) due += (now - due) / period * period;
  timer->next_us = due;
  g_source_set_ready_time(source, due <= now ? 0 : due);
  return G_SOURCE_CONTINUE;
}

GtkDialogBase::~GtkDialogBase() {
  KillAllTimers();
  g_clear_pointer(&loop_, g_main_loop_unref);
  if (window_) g_signal_handlers_disconnect_by_func(window_, (gpointer)&OnDestroy, this);
  g_clear_pointer(&window_, gtk_widget_destroy);
}

void GtkDialogBase::OnDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkDialogBase*>(data);
  self->window_ = nullptr;
  self->OnWindowDestroyed();
}

int GtkDialogBase::DoModal(GtkWindow* owner) {
  window_ = CreateWindow();
  if (!window_) return -1;
  // Only another client destroys it while this object lives: our own destruction disconnects
  // first.
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  if (owner) {
    gtk_window_set_transient_for(GTK_WINDOW(window_), owner);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_widget_set_sensitive(GTK_WIDGET(owner), FALSE);
  }
  OnInitDialog();
  if (!ended_) {
    gtk_widget_show_all(window_);
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
  }
  KillAllTimers();
  if (window_) {
    gtk_widget_hide(window_);
    // What follows the run may block (a failure action, the process exit) before GTK's loop
    // flushes again: send the last status and the unmap to the display now.
    gdk_display_flush(gtk_widget_get_display(window_));
  }
  if (owner) gtk_widget_set_sensitive(GTK_WIDGET(owner), TRUE);
  return result_;
}

void GtkDialogBase::EndDialog(int result) {
  if (ended_) return;
  ended_ = true;
  result_ = result;
  KillAllTimers();
  if (loop_) g_main_loop_quit(loop_);
}

void GtkDialogBase::SetTimer(unsigned id, unsigned ms) {
  KillTimer(id);
  GSource* source = g_source_new(const_cast<GSourceFuncs*>(&kTimerFuncs), sizeof(TimerSource));
  auto* timer = reinterpret_cast<TimerSource*>(source);
  timer->owner = this;
  timer->id = id;
  timer->period_us = gint64{ms} * 1000;
  timer->next_us = g_get_monotonic_time() + timer->period_us;
  g_source_set_ready_time(source, timer->next_us);
  // Below GDK's event and redraw sources: an overdue expiry waits until the input and the
  // drawing that are pending have been handled, so back-to-back ticks never starve a click
  // or the status line.
  g_source_set_priority(source, kTimerPriority);
  g_source_attach(source, nullptr);
  timers_[id] = source;
}

void GtkDialogBase::KillTimer(unsigned id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_destroy(it->second);
  g_source_unref(it->second);
  timers_.erase(it);
}

void GtkDialogBase::KillAllTimers() {
  while (!timers_.empty()) KillTimer(timers_.begin()->first);
}

std::string DisplayText(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

void CloseOtherWindows(GtkWindow* keep) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    GtkWindow* window = GTK_WINDOW(item->data);
    if (window == keep || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
        !gtk_widget_get_visible(GTK_WIDGET(window))) {
      continue;
    }
    gtk_window_close(window);
  }
  g_list_free(windows);
}
