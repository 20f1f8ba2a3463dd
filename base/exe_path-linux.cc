/*
 * Reads the target of the /proc/self/exe link.
 */
#include "base/exe_path.h"

#include <limits.h>
#include <unistd.h>

std::string ExecutablePath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return std::string();
  // readlink() writes no terminating NUL, so the length must come from its return value.
  return std::string(path, static_cast<size_t>(n));
}
