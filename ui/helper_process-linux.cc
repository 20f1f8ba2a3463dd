#include "ui/helper_process-linux.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "base/exe_path.h"
#include "ui/message_request.h"

namespace {

// The descriptor on which the helper reads its request.
constexpr int kRequestFd = 3;

// Whether the session bus can be found as GLib looks for it, short of starting one: the
// address in the environment, or the user's bus in the runtime directory.
bool HasSessionBus() {
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  g_autofree gchar* bus = g_build_filename(runtime, "bus", nullptr);
  return g_file_test(bus, G_FILE_TEST_EXISTS);
}

// What the helper's child setup is given: the program's pid, and where to write its own.
struct ChildSetupData {
  pid_t parent;
  int pid_fd;
};

// In the child, between fork and exec: a process group of its own, so that the web
// engine's processes it starts can be ended with it, and death with the program.
void ChildSetup(gpointer data) {
  const auto* setup = static_cast<const ChildSetupData*>(data);
  setpgid(0, 0);
#ifdef __linux__
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The program may have died before the line above.
  if (getppid() != setup->parent) _exit(127);
  // The subprocess object forgets the pid once the child is reaped, which GLib's worker
  // thread may do before the spawn's caller has asked: a helper that exits at once would
  // leave no pid for its process group. The pipe holds it; an atomic write, before the exec.
  const pid_t self = getpid();
  if (write(setup->pid_fd, &self, sizeof self) != sizeof self) _exit(127);
}

}  // namespace

const char kNoHelperProgram[] =
    "no " UPLINKER_MESSAGE_HELPER_FILE " beside the program or in " UPLINKER_HELPER_DIR;

std::string FindHelperProgram() {
  const std::string candidates[] = {
      DirectoryOf(ExecutablePath()) + "/" UPLINKER_MESSAGE_HELPER_FILE,
      UPLINKER_HELPER_DIR "/" UPLINKER_MESSAGE_HELPER_FILE};
  for (const std::string& file : candidates) {
    if (access(file.c_str(), X_OK) == 0) return file;
  }
  return std::string();
}

GSubprocess* StartHelper(const std::string& helper, const std::string& request, pid_t& pid,
                         Fd& notes, std::string& error) {
  int pid_pipe[2];
  if (pipe2(pid_pipe, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    return nullptr;
  }
  Fd pid_in(pid_pipe[0]), pid_out(pid_pipe[1]);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    error = std::string("socketpair: ") + strerror(errno);
    return nullptr;
  }
  Fd ours(pair[0]), theirs(pair[1]);
  // The request is the channel's first frame: the helper reads that much, and the stream
  // stays open for the updates that may follow.
  const std::string bytes = EncodeMessageFrame(MessageFrameKind::kRequest, request);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n =
        send(ours.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot pass the request: ") + strerror(errno);
      return nullptr;
    }
    sent += static_cast<size_t>(n);
  }
  // Both ways stay open: the helper's notes come back, the program's updates follow.
  fcntl(ours.get(), F_SETFL, fcntl(ours.get(), F_GETFL) | O_NONBLOCK);

  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  g_subprocess_launcher_take_fd(launcher, theirs.release(), kRequestFd);
  if (!HasSessionBus()) {
    // Without a session bus the helper runs without one: an address that names none keeps
    // GLib from starting one of its own (which can cost seconds and outlive the run).
    g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", "disabled:", TRUE);
  }
  ChildSetupData setup{getpid(), pid_out.get()};
  g_subprocess_launcher_set_child_setup(launcher, ChildSetup, &setup, nullptr);
  const char* argv[] = {helper.c_str(), nullptr};
  g_autoptr(GError) spawn_error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, argv, &spawn_error);
  if (!process) {
    error = spawn_error ? spawn_error->message : helper;
    return nullptr;
  }
  // The spawn returns once the child has exec'd, so the pid is in the pipe by now.
  pid_out.reset();
  pid_t child = 0;
  ssize_t n;
  do {
    n = read(pid_in.get(), &child, sizeof child);
  } while (n < 0 && errno == EINTR);
  if (n != sizeof child || child <= 0) {
    // Without its pid the helper's group cannot be ended: stop it now rather than run blind.
    g_subprocess_force_exit(process);
    g_object_unref(process);
    error = "cannot learn the helper's process id";
    return nullptr;
  }
  pid = child;
  notes = std::move(ours);
  return process;
}
