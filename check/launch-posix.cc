#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "check/launch.h"

extern char** environ;

namespace {

class SpawnLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The application gets the standard streams and nothing else of ours: no display
    // connection, no sockets, no pipes.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    // It starts as a freshly started program would: every signal at its default action and
    // none blocked, whatever the toolkit or our own parent set up.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    bool ready =
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
        posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
        posix_spawnattr_setsigmask(&attr, &none) == 0 &&
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;

    // Not waited for: the application outlives us, and the system adopts it when we end.
    // Any error the start reports counts, ENOEXEC included: a file that is neither a
    // program nor a script with an interpreter line is not run through a shell.
    pid_t pid;
    const bool started =
        ready && posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }
};

}  // namespace

std::unique_ptr<Launcher> NewSystemLauncher() {
  return std::make_unique<SpawnLauncher>();
}
