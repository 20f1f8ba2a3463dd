#include "check/launch-posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check/inheritance-posix.h"

namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

// execve() of |file| as posix_spawnp() finds it: on PATH when it holds no slash. A file that
// the system will not run (ENOEXEC) is never handed to a shell, unlike execvp().
void ExecOnPath(const char* file, char* const argv[], char* const envp[]) {
  if (strchr(file, '/')) {
    execve(file, argv, envp);
    return;
  }
  const char* path = getenv("PATH");
  const std::string dirs = path ? path : "/bin:/usr/bin";
  bool denied = false;
  for (size_t begin = 0; begin <= dirs.size();) {
    size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(begin, end - begin);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + file;
    execve(candidate.c_str(), argv, envp);
    if (errno == EACCES) {
      denied = true;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      return;
    }
    begin = end + 1;
  }
  errno = denied ? EACCES : ENOENT;
}

class SpawnLauncher : public Launcher {
 public:
  explicit SpawnLauncher(const Inheritance& inherited) : inherited_(inherited) {}

  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    std::vector<char*> args = ArgumentVector(argv);
    std::vector<char*> env = inherited_.Environment();

    // The application gets what we were given and nothing of ours: no display connection,
    // no sockets, no buses, no settings files. The child closes them; ours stay open.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    bool ready = true;
    for (int fd : inherited_.OwnDescriptors()) {
      ready = ready && posix_spawn_file_actions_addclose(&actions, fd) == 0;
    }
    // It starts as a freshly started program would: every signal at its default action and
    // none blocked, whatever the toolkit or our own parent set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    ready = ready && posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
            posix_spawnattr_setsigmask(&attr, &none) == 0 &&
            posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;

    // Not waited for: the application outlives us, and the system adopts it when we end.
    // Any error the start reports counts, ENOEXEC included: a file that is neither a
    // program nor a script with an interpreter line is not run through a shell.
    pid_t pid;
    const bool started =
        ready && posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data()) == 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (started) last_pid_ = pid;
    return started;
  }

  long LastPid() const override { return last_pid_; }

  bool HandOver(const std::vector<std::string>& argv, int&) override {
    if (argv.empty()) return false;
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
    ExecOnPath(args[0], args.data(), env.data());
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (saved[sig].sa_handler == SIG_IGN) sigaction(sig, &saved[sig], nullptr);
    }
    return false;
  }

 private:
  const Inheritance& inherited_;
  long last_pid_ = 0;
};

}  // namespace

std::unique_ptr<Launcher> NewSpawnLauncher(const Inheritance& inherited) {
  return std::make_unique<SpawnLauncher>(inherited);
}
