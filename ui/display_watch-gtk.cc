#include "ui/display_watch-gtk.h"

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/quiet_write-posix.h"
#include "ui/message_request.h"

// Last: Xlib defines macros (Status, Bool) that would rename our own members.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

[[noreturn]] void EndFor(DisplayLoss what) {
  if (what == DisplayLoss::kEndTheHelper) _exit(kHelperLostDisplay);
  const char* name = g_get_prgname();
  ErrorLine(std::string(name ? name : "uplinker") + ": lost the connection to the display");
  _exit(255);
}

// Xlib calls these when the connection to the X server breaks. They must not return (Xlib
// would end the process with 1 itself), and Xlib passes no data: one handler for each kind.
int OnProgramDisplayLost(Display*) {
  EndFor(DisplayLoss::kSayAndEndTheRun);
}
int OnHelperDisplayLost(Display*) {
  EndFor(DisplayLoss::kEndTheHelper);
}

// GDK's Wayland backend has no hook for a lost connection: it says so in a message of its
// own ("Error reading events from display: ...", "Error flushing display: ...", "Error 32
// (Broken pipe) dispatching to Wayland display.") and then ends the process with 1, which
// reads as "every check passed". The message comes first (through GLib's structured log,
// which GTK uses), so the process ends here instead, as on X11.
GLogWriterOutput OnLogMessage(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                              gpointer data) {
  const char* domain = nullptr;
  const char* message = nullptr;
  for (gsize i = 0; i < n_fields; ++i) {
    if (fields[i].length >= 0) continue;  // only strings are of interest
    if (strcmp(fields[i].key, "GLIB_DOMAIN") == 0)
      domain = static_cast<const char*>(fields[i].value);
    if (strcmp(fields[i].key, "MESSAGE") == 0) message = static_cast<const char*>(fields[i].value);
  }
  if ((level & G_LOG_LEVEL_MESSAGE) && domain && strcmp(domain, "Gdk") == 0 && message &&
      g_str_has_prefix(message, "Error ") && strstr(message, "display")) {
    EndFor(static_cast<DisplayLoss>(GPOINTER_TO_INT(data)));
  }
  return g_log_writer_default(level, fields, n_fields, data);
}

}  // namespace

void EndForDestroyedWindow() {
  const char* name = g_get_prgname();
  ErrorLine(std::string(name ? name : "uplinker") +
            ": the progress window was destroyed by another program");
  _exit(255);
}

void WatchDisplayConnection(DisplayLoss what) {
  GdkDisplay* display = gdk_display_get_default();
  // Replaces GDK's handler, which Xlib holds once per process.
  if (GDK_IS_X11_DISPLAY(display)) {
    XSetIOErrorHandler(what == DisplayLoss::kEndTheHelper ? &OnHelperDisplayLost
                                                          : &OnProgramDisplayLost);
  } else {
    g_log_set_writer_func(&OnLogMessage, GINT_TO_POINTER(static_cast<int>(what)), nullptr);
  }
}
