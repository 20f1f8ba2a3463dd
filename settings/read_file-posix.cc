#include "settings/read_file.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fd-posix.h"

bool ReadSettingsFile(const std::string& path, size_t cap, std::string* bytes) {
  bytes->clear();
  if (path.empty()) return false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
  const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return false;
  const int fd = file.get();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Sized once from the file's length, so that a large file is not copied again and again
  // while it grows the buffer.
  bytes->reserve(std::min(cap, static_cast<size_t>(std::max<off_t>(st.st_size, 0))));
  bool ok = true;
  char chunk[65536];
  while (bytes->size() < cap) {
    const size_t want = std::min(sizeof(chunk), cap - bytes->size());
    const ssize_t n = read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->append(chunk, static_cast<size_t>(n));
  }
  if (!ok) bytes->clear();
  return ok;
}

std::string SettingsFileProblem(const std::string& path) {
  if (path.empty()) return "is no file name";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "does not exist";
    return std::string("cannot be read: ") + strerror(errno);
  }
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  const Fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return std::string("cannot be read: ") + strerror(errno);
  return std::string();
}
