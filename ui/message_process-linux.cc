#include "ui/message_process.h"

#include <errno.h>
#include <gio/gio.h>
#include <glib-unix.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "base/fd-posix.h"
#include "base/quiet_write-posix.h"
#include "settings/app_settings.h"
#include "ui/helper_process-linux.h"
#include "ui/html_dlg.h"
#include "ui/message_request.h"

// Last: Xlib defines macros (Status, None, Bool) that would clash with the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

// The owner's data key under which the running helper is found by EndMessageProcess.
constexpr char kRunKey[] = "uplinker-message-process";

MessageRequest RequestFor(const CAppSettings& settings, GtkWindow* owner,
                          const std::string& report) {
  MessageRequest request;
  request.Report = report;
  request.Message = settings.Message;
  request.AlwaysOnTop = settings.General.AlwaysOnTop;
  GdkWindow* owner_window = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
  if (!owner_window) return request;
  // The top-left corner of the owner's client area, which lies inside its border.
  int x = 0, y = 0;
  gdk_window_get_origin(owner_window, &x, &y);
  GtkWidget* client = gtk_bin_get_child(GTK_BIN(owner));
  int client_x = 0, client_y = 0;
  if (client &&
      gtk_widget_translate_coordinates(client, GTK_WIDGET(owner), 0, 0, &client_x, &client_y)) {
    x += client_x;
    y += client_y;
  }
  request.HasOwnerOrigin = true;
  request.OwnerX = x;
  request.OwnerY = y;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(owner_window)) request.OwnerXid = gdk_x11_window_get_xid(owner_window);
#endif
  return request;
}

struct HelperRun {
  GMainLoop* loop = nullptr;
  GSubprocess* process = nullptr;
  pid_t pid = 0;
  bool ended = false;
  bool timed_out = false;
  bool stopped = false;
  HelperEnd end;
  // The helper's notes (the request's socket), and what has come of them so far.
  int notes = -1;
  std::string note;
  std::function<void()> on_retry;
  // The updates not yet written, and the watch that writes them once the socket takes more.
  MessageFrameQueue updates;
  guint updates_watch = 0;
  bool shown = false;
  unsigned long xid = 0;
  int timer = 0;
  // The bound running now: the window's appearance, then Message/Timer + 5 s, or the
  // 2 s a helper may live on without its window.
  guint limit = 0;
  guint notes_watch = 0;
  guint window_poll = 0;
};

void OnHelperEnded(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  GSubprocess* process = G_SUBPROCESS(source);
  g_autoptr(GError) error = nullptr;
  g_subprocess_wait_finish(process, result, &error);
  if (run->timed_out) {
    run->end.kind = HelperEnd::kTimedOut;
  } else if (g_subprocess_get_if_signaled(process)) {
    run->end.kind = HelperEnd::kSignaled;
    run->end.code = g_subprocess_get_term_sig(process);
    const char* name = strsignal(run->end.code);
    run->end.detail = name ? name : "";
  } else {
    run->end.kind = HelperEnd::kExited;
    run->end.code = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : 0;
  }
  run->ended = true;
  g_main_loop_quit(run->loop);
}

gboolean OnTimeLimit(gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  run->limit = 0;
  run->timed_out = true;
  // A stopped process dies from SIGKILL as well.
  kill(-run->pid, SIGKILL);
  g_subprocess_force_exit(run->process);
  return G_SOURCE_REMOVE;
}

void SetLimit(HelperRun& run, int64_t seconds) {
  if (run.limit) g_source_remove(run.limit);
  run.limit = 0;
  if (seconds <= 0) return;
  const int64_t ms = seconds > G_MAXUINT / 1000 ? G_MAXUINT : seconds * 1000;
  run.limit = g_timeout_add(static_cast<guint>(ms), OnTimeLimit, &run);
}

// Whether the helper's X window still exists (another client may have destroyed it while
// the helper hangs, which then cannot say so).
gboolean OnPollWindow(gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes;
    const Status found = XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), run->xid, &attributes);
    const bool failed = gdk_x11_display_error_trap_pop(display) != 0;
    if (found && !failed) return G_SOURCE_CONTINUE;
  }
#endif
  run->window_poll = 0;
  SetLimit(*run, kHelperWindowlessSeconds);
  return G_SOURCE_REMOVE;
}

// Notes from the helper: its window is on the screen (the bounds count from there), and
// each click on the page's Retry element.
gboolean OnNote(gint fd, GIOCondition, gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0 || run->note.size() > 4096) {
    run->notes_watch = 0;
    return G_SOURCE_REMOVE;
  }
  run->note.append(buffer, static_cast<size_t>(n));
  std::string line;
  while (TakeNoteLine(run->note, line)) {
    if (!run->shown && ParseMessageShownNote(line, run->xid)) {
      run->shown = true;
      SetLimit(*run, HelperTimeLimitSeconds(run->timer));
      if (run->xid != 0) run->window_poll = g_timeout_add(250, OnPollWindow, run);
    } else if (line == kMessageRetryNote && run->shown && !run->stopped && !run->ended &&
               run->on_retry) {
      // May end the window (EndMessageProcess) or send it an update.
      run->on_retry();
    }
  }
  return G_SOURCE_CONTINUE;
}

gboolean OnUpdatesWritable(gint, GIOCondition, gpointer data);

// Writes what the socket takes of the updates now; the rest when it takes more. A helper
// that has gone takes nothing more.
void WriteUpdates(HelperRun& run) {
  while (run.updates.Size() != 0) {
    const ssize_t n =
        send(run.notes, run.updates.Data(), run.updates.Size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!run.updates_watch)
        run.updates_watch = g_unix_fd_add(run.notes, G_IO_OUT, OnUpdatesWritable, &run);
      return;
    }
    if (n <= 0) {
      run.updates.Clear();
      break;
    }
    run.updates.Written(static_cast<size_t>(n));
  }
  if (run.updates_watch) g_source_remove(run.updates_watch);
  run.updates_watch = 0;
}

gboolean OnUpdatesWritable(gint, GIOCondition, gpointer data) {
  auto* run = static_cast<HelperRun*>(data);
  // WriteUpdates removes this watch once everything is written.
  WriteUpdates(*run);
  return run->updates_watch ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

HelperRun* RunFor(GtkWindow* owner) {
  auto* run =
      owner ? static_cast<HelperRun*>(g_object_get_data(G_OBJECT(owner), kRunKey)) : nullptr;
  return run && !run->ended ? run : nullptr;
}

gboolean OnOwnerState(GtkWidget* owner, GdkEventWindowState* event, gpointer) {
  // The message window's owner stays on the screen with it, as it does for the window's own
  // process when the window manager minimises the two together.
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    gtk_window_deiconify(GTK_WINDOW(owner));
  }
  return FALSE;
}

}  // namespace

int RunMessageProcess(const CAppSettings& settings, GtkWindow* owner, const std::string& report,
                      std::function<void()> on_retry) {
  // Without a page the window would end before it shows: no need to start anything.
  if (settings.Message.ErrorURL.empty()) return RESULT_NO_ERROR_URL;

  HelperRun run;
  Fd notes;
  const std::string helper = FindHelperProgram();
  g_autoptr(GSubprocess) process = nullptr;
  if (helper.empty()) {
    run.end.kind = HelperEnd::kNotStarted;
    run.end.detail = kNoHelperProgram;
  } else {
    process = StartHelper(helper, EncodeMessageRequest(RequestFor(settings, owner, report)),
                          run.pid, notes, run.end.detail);
    if (!process) run.end.kind = HelperEnd::kNotStarted;
  }

  if (process) {
    run.process = process;
    run.loop = g_main_loop_new(nullptr, FALSE);
    gulong state_handler = 0;
    if (owner) {
      g_object_set_data(G_OBJECT(owner), kRunKey, &run);
      gtk_widget_set_sensitive(GTK_WIDGET(owner), FALSE);
      state_handler =
          g_signal_connect(owner, "window-state-event", G_CALLBACK(OnOwnerState), nullptr);
    }
    g_subprocess_wait_async(process, nullptr, OnHelperEnded, &run);
    // Until its window appears; then the countdown's bound, from that moment.
    run.timer = settings.Message.Timer;
    SetLimit(run, kHelperAppearSeconds);
    run.notes = notes.get();
    run.on_retry = std::move(on_retry);
    run.notes_watch = g_unix_fd_add(notes.get(), G_IO_IN, OnNote, &run);
    // The program's windows keep drawing meanwhile; the owner takes no input.
    while (!run.ended) g_main_loop_run(run.loop);
    for (guint* source : {&run.limit, &run.notes_watch, &run.window_poll, &run.updates_watch}) {
      if (*source) g_source_remove(*source);
      *source = 0;
    }
    // Whatever the helper left of the web engine's processes goes with it.
    kill(-run.pid, SIGKILL);
    if (owner) {
      g_object_set_data(G_OBJECT(owner), kRunKey, nullptr);
      g_signal_handler_disconnect(owner, state_handler);
      gtk_widget_set_sensitive(GTK_WIDGET(owner), TRUE);
    }
    g_main_loop_unref(run.loop);
  }

  // Asked for: nothing to report.
  if (run.stopped) return 2;
  std::string line;
  const int result = MessageResultOf(run.end, line);
  if (!line.empty()) ErrorLine(line);
  return result;
}

void EndMessageProcess(GtkWindow* owner) {
  HelperRun* run = RunFor(owner);
  if (!run) return;
  run->stopped = true;
  kill(-run->pid, SIGKILL);
}

void UpdateMessageProcess(GtkWindow* owner, const std::string& report) {
  HelperRun* run = RunFor(owner);
  if (!run || run->stopped) return;
  run->updates.Push(MessageUpdateFrame(report));
  WriteUpdates(*run);
}
