#include "ui/portal_process-linux.h"

#include <errno.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <utility>

#include "base/quiet_write-posix.h"
#include "ui/helper_process-linux.h"
#include "ui/message_request.h"
#include "ui/portal_window.h"

// Last: Xlib defines macros (Status, None, Bool) that would clash with the headers above.
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {
// A helper that writes more than this without a line end is not heard any further.
constexpr size_t kMaxPendingNotes = 4096;
}  // namespace

PortalProcess::PortalProcess(std::function<void()> loaded, std::function<void()> closed)
    : loaded_(std::move(loaded)), closed_(std::move(closed)) {}

PortalProcess::~PortalProcess() {
  Close();
}

bool PortalProcess::Open(const std::string& url, const std::string& host, GtkWindow* owner,
                         bool always_on_top) {
  if (process_) return true;
  PortalRequest request;
  request.Url = url;
  request.Host = host;
  request.AlwaysOnTop = always_on_top;
#ifdef GDK_WINDOWING_X11
  GdkWindow* owner_window = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
  if (owner_window && GDK_IS_X11_WINDOW(owner_window)) {
    request.OwnerXid = gdk_x11_window_get_xid(owner_window);
  }
#endif
  const std::string helper = FindHelperProgram();
  std::string error = kNoHelperProgram;
  if (!helper.empty()) {
    process_ = StartHelper(helper, EncodePortalRequest(request), pid_, notes_, error);
  }
  if (!process_) {
    ErrorLine("uplinker: cannot open the network login window: " + error);
    return false;
  }
  pending_.clear();
  waiting_ = g_cancellable_new();
  g_subprocess_wait_async(process_, waiting_, OnEnded, this);
  notes_watch_ = g_unix_fd_add(notes_.get(), G_IO_IN, OnNotes, this);
  return true;
}

void PortalProcess::Close() {
  Forget();
}

void PortalProcess::Forget() {
  if (!process_) return;
  // The web engine's processes with it; SIGKILL ends a stopped helper too. The subprocess
  // object still reaps it once it has gone.
  kill(-pid_, SIGKILL);
  g_cancellable_cancel(waiting_);
  g_clear_object(&waiting_);
  g_clear_object(&process_);
  g_clear_handle_id(&notes_watch_, g_source_remove);
  notes_.reset();
  pid_ = 0;
}

void PortalProcess::OnEnded(GObject* source, GAsyncResult* result, gpointer self) {
  g_autoptr(GError) error = nullptr;
  g_subprocess_wait_finish(G_SUBPROCESS(source), result, &error);
  // Cancelled: Close came first, and the object may be gone.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* me = static_cast<PortalProcess*>(self);
  me->Forget();
  if (me->closed_) me->closed_();
}

gboolean PortalProcess::OnNotes(gint fd, GIOCondition, gpointer self) {
  auto* me = static_cast<PortalProcess*>(self);
  char buffer[256];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0 || me->pending_.size() > kMaxPendingNotes) {
    // The helper's end follows through OnEnded.
    me->notes_watch_ = 0;
    return G_SOURCE_REMOVE;
  }
  me->pending_.append(buffer, static_cast<size_t>(n));
  const int loads = TakePortalLoads(me->pending_);
  // One call for any number of loads read at once: each says only that a page has changed.
  // It may close the window; the watch then has gone with it.
  if (loads > 0 && me->loaded_) me->loaded_();
  return me->notes_watch_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}
