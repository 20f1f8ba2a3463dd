#include "check/launch-posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "check/inheritance-linux.h"

namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

std::string ErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r: thread-safe, and it may return a static text instead of |buffer|.
  return strerror_r(error, buffer, sizeof buffer);
}

// Whether binfmt_misc has formats registered, which may run a file that is neither an ELF
// program nor a script.
bool OtherFormatsRegistered() {
  DIR* dir = opendir("/proc/sys/fs/binfmt_misc");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "register" && name != "status") found = true;
  }
  closedir(dir);
  return found;
}

// 0 when the system will run the regular, executable file |path| as far as can be told
// before the exec: an ELF program, a script whose interpreter exists and is executable, or a
// format binfmt_misc may know. Otherwise the error the exec would give.
int RunnableError(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Executable but not readable: only the exec can tell.
  if (fd == -1) return 0;
  char head[256];
  const ssize_t got = read(fd, head, sizeof head - 1);
  close(fd);
  if (got >= 4 && memcmp(head,
                         "\x7f"
                         "ELF",
                         4) == 0)
    return 0;
  if (got >= 2 && head[0] == '#' && head[1] == '!') {
    head[got] = '\0';
    const char* begin = head + 2;
    while (*begin == ' ' || *begin == '\t') ++begin;
    const std::string interpreter(begin, strcspn(begin, " \t\n"));
    if (interpreter.empty()) return ENOEXEC;
    return access(interpreter.c_str(), X_OK) == 0 ? 0 : errno;
  }
  return OtherFormatsRegistered() ? 0 : ENOEXEC;
}

// The file execve() is to run for |file|, found as posix_spawnp() finds it: on PATH when it
// holds no slash, skipping what is missing or not executable. Empty, with errno set, when
// there is none or the system will not run the one found (ENOEXEC included: it is never
// handed to a shell, unlike by execvp()).
std::string FindRunnable(const char* file) {
  std::vector<std::string> candidates;
  if (strchr(file, '/')) {
    candidates.push_back(file);
  } else {
    const char* path = getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    for (size_t begin = 0; begin <= dirs.size();) {
      size_t end = dirs.find(':', begin);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(begin, end - begin);
      candidates.push_back((dir.empty() ? std::string(".") : dir) + "/" + file);
      begin = end + 1;
    }
  }
  bool denied = false;
  for (const std::string& candidate : candidates) {
    struct stat st;
    if (stat(candidate.c_str(), &st) != 0) {
      if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) return std::string();
      denied = denied || errno == EACCES;
      continue;
    }
    if (!S_ISREG(st.st_mode) || access(candidate.c_str(), X_OK) != 0) {
      denied = true;
      continue;
    }
    const int error = RunnableError(candidate);
    if (error == 0) return candidate;
    errno = error;
    return std::string();
  }
  errno = denied ? EACCES : ENOENT;
  return std::string();
}

class SpawnLauncher : public Launcher {
 public:
  explicit SpawnLauncher(const Inheritance& inherited) : inherited_(inherited) {}

  bool Start(const std::vector<std::string>& argv) override {
    reason_.clear();
    if (argv.empty()) return NoProgram();
    std::vector<char*> args = ArgumentVector(argv);
    std::vector<char*> env = inherited_.Environment();

    // The application gets what we were given and nothing of ours: no display connection,
    // no sockets, no buses, no settings files. The child closes them; ours stay open.
    posix_spawn_file_actions_t actions;
    int error = posix_spawn_file_actions_init(&actions);
    if (error != 0) return Failed(error);
    posix_spawnattr_t attr;
    error = posix_spawnattr_init(&attr);
    if (error != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return Failed(error);
    }
    for (int fd : inherited_.OwnDescriptors()) {
      if (error == 0) error = posix_spawn_file_actions_addclose(&actions, fd);
    }
    // It starts as a freshly started program would: every signal at its default action and
    // none blocked, whatever the toolkit or our own parent set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attr, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attr, &none);
    if (error == 0) {
      error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }

    // Not waited for: the application outlives us, and the system adopts it when we end.
    // Any error the start reports counts, ENOEXEC included: a file that is neither a
    // program nor a script with an interpreter line is not run through a shell.
    pid_t pid;
    if (error == 0) error = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return Failed(error);
    last_pid_ = pid;
    return true;
  }

  long LastPid() const override { return last_pid_; }
  std::string FailureReason() const override { return reason_; }
  void SetHandOverHook(std::function<void()> hook) override { hook_ = std::move(hook); }

  bool HandOver(const std::vector<std::string>& argv, int&) override {
    reason_.clear();
    if (argv.empty()) return NoProgram();
    // Found and checked first, so that the hook runs only for an exec that will go ahead.
    const std::string program = FindRunnable(argv[0].c_str());
    if (program.empty()) return Failed(errno);
    if (hook_) hook_();
    std::vector<char*> args = ArgumentVector(argv);
    std::vector<char*> env = inherited_.Environment();
    // Ours close with the exec, the display connection among them; until it succeeds they
    // stay usable, so a failed start can still show its message.
    for (int fd : inherited_.OwnDescriptors()) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags != -1) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
    // Handled signals fall back to their defaults across exec by themselves; ignored ones and
    // the mask would stay. They are put back when the exec fails, since the run goes on.
    struct sigaction saved[NSIG] = {};
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sigaction(sig, nullptr, &saved[sig]) == 0 && saved[sig].sa_handler == SIG_IGN) {
        sigaction(sig, &fallback, nullptr);
      }
    }
    sigset_t none, mask;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, &mask);
    execve(program.c_str(), args.data(), env.data());
    const int error = errno;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (saved[sig].sa_handler == SIG_IGN) sigaction(sig, &saved[sig], nullptr);
    }
    return Failed(error);
  }

 private:
  bool Failed(int error) {
    reason_ = ErrorText(error);
    return false;
  }
  bool NoProgram() {
    reason_ = "the command line names no program";
    return false;
  }

  const Inheritance& inherited_;
  long last_pid_ = 0;
  std::string reason_;
  std::function<void()> hook_;
};

}  // namespace

std::unique_ptr<Launcher> NewSpawnLauncher(const Inheritance& inherited) {
  return std::make_unique<SpawnLauncher>(inherited);
}
