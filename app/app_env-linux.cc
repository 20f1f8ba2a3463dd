#include "app/app_env-linux.h"

#include <dirent.h>
#include <errno.h>
#include <gtk/gtk.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/run_services-posix.h"
#include "base/exe_path.h"
#include "base/quiet_write-posix.h"
#include "check/run_log-posix.h"
#include "ui/display_watch-gtk.h"
#include "ui/message_box-gtk.h"
#include "ui/progress_window-gtk.h"

PosixAppEnv::PosixAppEnv(int* argc, char*** argv, const Inheritance& inherited)
    : inherited_(inherited),
      argc_(argc),
      argv_(argv),
      registry_(std::make_unique<RegFileRegistry>(MachineRegistryFile(), UserRegistryFile())) {}

PosixAppEnv::~PosixAppEnv() = default;

namespace {

// What a run can open at once: the display connection, the main loop's and the bus's
// wake-ups, the bus connection made ahead for the failure action, the stop signals' pipe,
// the network watch, a probe's sockets and threads, and the message window's helper with its
// socket and pipes, with room to spare.
constexpr long kRunDescriptors = 64;
// The toolkit's libraries, its caches and the probes' thread stacks, with room to spare.
constexpr size_t kRunAddressSpace = size_t{512} << 20;

// The descriptor numbers below |limit| that are in use now.
long DescriptorsInUse(long limit) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return limit;  // not even one to read the list with
  long used = 0;
  const int own = dirfd(dir);
  while (const struct dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    if (fd < limit) ++used;
  }
  closedir(dir);
  return used;
}

}  // namespace

std::string PosixAppEnv::MissingResources() {
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const long limit = static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 20));
    const long free = limit - DescriptorsInUse(limit);
    if (free < kRunDescriptors) {
      return "uplinker: too few file descriptors: " + std::to_string(free) + " free of " +
             std::to_string(limit) + " (RLIMIT_NOFILE); a run needs " +
             std::to_string(kRunDescriptors);
    }
  }
  // Reserved, not used: a mapping that can never be touched costs no memory, only room.
  void* room = mmap(nullptr, kRunAddressSpace, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) {
    return "uplinker: too little memory: a run needs " + std::to_string(kRunAddressSpace >> 20) +
           " MiB of address space (RLIMIT_AS)";
  }
  munmap(room, kRunAddressSpace);
  return std::string();
}

void PosixAppEnv::SayOnStderr(const std::string& line) {
  ErrorLine(line);
}

bool PosixAppEnv::InitUi() {
  // Placement and always-on-top need X11; on a Wayland desktop that means XWayland. Wayland
  // itself only when no X display can be opened (a compositor without XWayland). Chosen
  // through GDK rather than the environment, so the started application keeps its own choice.
  const char* backend = getenv("GDK_BACKEND");
  if (!backend || !*backend) gdk_set_allowed_backends("x11,wayland");
  // The toolkit gets the program's name only: every other argument is ours, and GTK's own
  // options (--display, --gtk-module, --name, ...) must not act or warn.
  char* own_name[] = {*argc_ > 0 ? (*argv_)[0] : nullptr, nullptr};
  int toolkit_argc = own_name[0] ? 1 : 0;
  char** toolkit_argv = own_name;
  have_display_ = gtk_init_check(&toolkit_argc, &toolkit_argv);
  if (have_display_) WatchDisplayConnection(DisplayLoss::kSayAndEndTheRun);
  boxes_ = std::make_unique<GtkMessageBoxes>(ApplicationTitle(ExecutablePath()));
  return have_display_;
}

bool PosixAppEnv::SocketsAvailable() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::string PosixAppEnv::ExecutablePath() {
  const std::string path = ::ExecutablePath();
  if (path.empty()) return (*argc_ > 0) ? (*argv_)[0] : std::string();
  return path;
}

void PosixAppEnv::StartupMessage(const std::string& text) {
  if (have_display_) {
    boxes_->Alert(text);
  } else {
    ErrorLine(ApplicationTitle(ExecutablePath()) + ": " + text);
  }
}

void PosixAppEnv::NoDisplay() {
  ErrorLine(ApplicationTitle(ExecutablePath()) +
            ": cannot open a display to show the progress window on");
}

void PosixAppEnv::PrintText(const std::string& text) {
  fwrite(text.data(), 1, text.size(), stdout);
  fflush(stdout);
}

void PosixAppEnv::Warn(const std::string& line) {
  ErrorLine("uplinker: warning: " + line);
  // The way the run log goes: to the journal where it runs, else syslog(3), identifier
  // "uplinker", facility user.
  SystemLogSink().Write(LogPriority::kWarning, "warning: " + line, {});
}

bool PosixAppEnv::PathExists(const std::string& path) {
  // Anything there counts, even what cannot be read: that is a mistake to be warned about,
  // not a reason to read another file.
  struct stat st;
  return lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string PosixAppEnv::SystemIniPath() {
  return "/etc/uplinker/Uplinker.ini";
}

int PosixAppEnv::RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) {
  PosixRunServices run(inherited_, *boxes_);
  std::string hand_over;
  int result;
  {
    ProgressWindowGtk window(settings, args, run.Services(), boxes_.get());
    window.SetStopCheck([this] { stop_signals_.DeliverNow(); });
    stop_signals_.SetHandler([&](const char* name) {
      // Only a stop that ended the run is its outcome.
      if (window.Stop()) run.Stopped(name);
    });
    result = window.DoModal(nullptr);
    stop_signals_.SetHandler(nullptr);
    hand_over = window.HandOverCommandLine();
  }
  // The window is gone from the screen before the application takes over the process.
  if (!hand_over.empty()) gdk_display_flush(gdk_display_get_default());
  return run.Finish(result, hand_over);
}
