// A program for the end-to-end tests to have started: it writes what it was started with
// to the file named by $LAUNCH_PROBE_REPORT, lets go of the standard streams, then waits
// until the file $LAUNCH_PROBE_REPORT.release exists (at most 60 s) and reports its
// parent once more, so that a test can see that it outlived the program that started it.
//
// Report lines, text fields in hex so that any byte survives:
//   pid <n> / ppid <n> / argv <hex> / cwd <hex> / env <hex> / fd <n> <hex target>
//   SigBlk <mask> / SigIgn <mask> / reported / later-ppid <n>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/probe_hex.h"

extern char** environ;

namespace {

std::string Link(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = readlink(path.c_str(), target, sizeof(target));
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const char* report_path = getenv("LAUNCH_PROBE_REPORT");
  if (report_path == nullptr) return 2;
  // Everything is read before this process opens anything of its own.
  std::string report =
      "pid " + std::to_string(getpid()) + "\nppid " + std::to_string(getppid()) + "\n";
  for (int i = 0; i < argc; ++i) report += "argv " + Hex(argv[i]) + "\n";
  char cwd[PATH_MAX];
  report += "cwd " + Hex(getcwd(cwd, sizeof(cwd)) ? cwd : "") + "\n";
  for (char** e = environ; *e != nullptr; ++e) report += "env " + Hex(*e) + "\n";

  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return 2;
  while (dirent* entry = readdir(fds)) {
    if (entry->d_name[0] == '.' || atoi(entry->d_name) == dirfd(fds)) continue;
    report += std::string("fd ") + entry->d_name + " " +
              Hex(Link(std::string("/proc/self/fd/") + entry->d_name)) + "\n";
  }
  closedir(fds);

  FILE* status = fopen("/proc/self/status", "r");
  if (status == nullptr) return 2;
  char line[256];
  while (fgets(line, sizeof(line), status)) {
    if (strncmp(line, "SigBlk:", 7) == 0 || strncmp(line, "SigIgn:", 7) == 0) {
      char name[16], mask[64];
      if (sscanf(line, "%15[^:]: %63s", name, mask) == 2) {
        report += std::string(name) + " " + mask + "\n";
      }
    }
  }
  fclose(status);

  // Whoever reads our standard streams to their end must not wait for us.
  int null = open("/dev/null", O_RDWR);
  dup2(null, STDIN_FILENO);
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  close(null);

  const std::string partial = std::string(report_path) + ".partial";
  auto write_report = [&](const std::string& text) {
    FILE* out = fopen(partial.c_str(), "w");
    if (out == nullptr) return false;
    fputs(text.c_str(), out);
    fclose(out);
    return rename(partial.c_str(), report_path) == 0;
  };
  report += "reported\n";
  if (!write_report(report)) return 2;

  const std::string release = std::string(report_path) + ".release";
  struct stat st;
  for (int i = 0; i < 600 && stat(release.c_str(), &st) != 0; ++i) usleep(100 * 1000);
  report += "later-ppid " + std::to_string(getppid()) + "\n";
  return write_report(report) ? 0 : 2;
}
