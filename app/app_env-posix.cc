#include "app/app_env-posix.h"

#include <gtk/gtk.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/command_line.h"
#include "app/run_services-posix.h"
#include "ui/message_box-gtk.h"
#include "ui/progress_window-gtk.h"

// Last: Xlib defines macros (Status, Bool) that would rename our own members.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

PosixAppEnv::PosixAppEnv(int* argc, char*** argv, const Inheritance& inherited)
    : inherited_(inherited),
      argc_(argc),
      argv_(argv),
      registry_(std::make_unique<RegFileRegistry>(MachineRegistryFile(), UserRegistryFile())) {}

PosixAppEnv::~PosixAppEnv() = default;

bool PosixAppEnv::InitUi() {
  // Placement and always-on-top need X11; on a Wayland desktop that means XWayland. Chosen
  // through GDK rather than the environment, so the started application keeps its own choice.
  const char* backend = getenv("GDK_BACKEND");
  if (!backend || !*backend) gdk_set_allowed_backends("x11");
  // The toolkit gets the program's name only: every other argument is ours, and GTK's own
  // options (--display, --gtk-module, --name, ...) must not act or warn.
  char* own_name[] = {*argc_ > 0 ? (*argv_)[0] : nullptr, nullptr};
  int toolkit_argc = own_name[0] ? 1 : 0;
  char** toolkit_argv = own_name;
  have_display_ = gtk_init_check(&toolkit_argc, &toolkit_argv);
  if (have_display_) WatchDisplayConnection();
  boxes_ = std::make_unique<GtkMessageBoxes>(ApplicationTitle(ExecutablePath()));
  return have_display_;
}

namespace {

// Xlib calls this when the connection to the X server breaks (the server went, or the window
// was killed). It must not return, and nothing of the run can go on without the display: the
// run ends at once with -1, not with GDK's code 1, which reads as "every check passed".
// Nothing is started and no failure action follows.
int OnDisplayLost(Display*) {
  const char* name = g_get_prgname();
  fprintf(stderr, "%s: lost the connection to the display\n", name ? name : "uplinker");
  _exit(255);
}

}  // namespace

void PosixAppEnv::WatchDisplayConnection() {
  // Replaces GDK's handler, which Xlib holds once per process.
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(&OnDisplayLost);
}

bool PosixAppEnv::SocketsAvailable() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string PosixAppEnv::ExecutablePath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return (*argc_ > 0) ? (*argv_)[0] : std::string();
  return std::string(path, static_cast<size_t>(n));
}

void PosixAppEnv::StartupMessage(const std::string& text) {
  if (have_display_) {
    boxes_->Alert(text);
  } else {
    fprintf(stderr, "%s: %s\n", ApplicationTitle(ExecutablePath()).c_str(), text.c_str());
  }
}

void PosixAppEnv::NoDisplay() {
  fprintf(stderr, "%s: cannot open a display to show the progress window on\n",
          ApplicationTitle(ExecutablePath()).c_str());
}

std::string PosixAppEnv::OptionMarks() {
  return kPosixOptionMarks;
}

int PosixAppEnv::RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) {
  PosixRunServices run(inherited_, *boxes_);
  std::string hand_over;
  int result;
  {
    ProgressWindowGtk window(settings, args, run.Services(), boxes_.get());
    stop_signals_.SetHandler([&](const char* name) {
      run.Stopped(name);
      window.Stop();
    });
    result = window.DoModal(nullptr);
    stop_signals_.SetHandler(nullptr);
    hand_over = window.HandOverCommandLine();
  }
  // The window is gone from the screen before the application takes over the process.
  if (!hand_over.empty()) gdk_display_flush(gdk_display_get_default());
  return run.Finish(result, hand_over);
}
