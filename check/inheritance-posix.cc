/*
 * Takes a snapshot of the process's descriptors and environment, and later tells which open
 * descriptors do not belong to that snapshot. Recording and comparing both list descriptors
 * through the same helper, and a match needs number, device and inode together. The environment is
 * handed out from copied strings, so later changes to environ do not show.
 */
#include "check/inheritance-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// Every open descriptor, through /proc; without it, the low numbers one by one.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  if (DIR* dir = opendir("/proc/self/fd")) {
    // The listing includes the stream's own descriptor, which closedir() ends, so it is left out.
    const int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      const int fd = atoi(entry->d_name);
      if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
    return fds;
  }
  for (int fd = 0; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) fds.push_back(fd);
  }
  return fds;
}

}  // namespace

Inheritance Inheritance::Record() {
  Inheritance state;
  for (int fd : OpenDescriptors()) {
    const int flags = fcntl(fd, F_GETFD);
    struct stat st;
    if (flags == -1 || (flags & FD_CLOEXEC) || fstat(fd, &st) != 0) continue;
    state.inherited_.push_back(Descriptor{fd, st.st_dev, st.st_ino});
  }
  // environ can be null, for instance after clearenv(); the recorded environment is then empty.
  for (char** e = environ; e && *e; ++e) state.environment_.emplace_back(*e);
  return state;
}

std::vector<int> Inheritance::OwnDescriptors() const {
  std::vector<int> own;
  for (int fd : OpenDescriptors()) {
    bool inherited = false;
    struct stat st;
    if (fstat(fd, &st) == 0) {
      for (const Descriptor& d : inherited_) {
        if (d.fd == fd && d.dev == st.st_dev && d.ino == st.st_ino) inherited = true;
      }
    }
    // A descriptor whose fstat() failed matched nothing above, so it counts as own.
    if (!inherited) own.push_back(fd);
  }
  return own;
}

std::vector<char*> Inheritance::Environment() const {
  std::vector<char*> env;
  env.reserve(environment_.size() + 1);
  for (const std::string& e : environment_) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  return env;
}
