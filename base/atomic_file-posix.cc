/*
 * Replaces a file's whole content through a temporary file in the same directory, so that whoever
 * opens the path finds the old text or the new, never a part. A failure up to and including the
 * rename leaves the old file as it was, puts the reason in why and removes the temporary file.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/atomic_file.h"
#include "base/fd-posix.h"

namespace {

// Removes the temporary file unless the rename took it.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : name_(std::move(name)) {}
  ~TemporaryName() {
    if (!kept_) unlink(name_.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  bool kept_ = false;
};

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why) {
  // mkostemp overwrites the six X's in place, so it needs a writable, terminated buffer, which
  // afterwards holds the real file name.
  std::vector<char> name(path.begin(), path.end());
  for (const char c : std::string(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  Fd fd(mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid()) {
    why = strerror(errno);
    return false;
  }
  TemporaryName temporary(name.data());
  // mkostemp creates the file with mode 0600, which the rename would carry over to path.
  if (fchmod(fd.get(), 0644) < 0) {
    why = strerror(errno);
    return false;
  }
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd.get(), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? strerror(errno) : "nothing written";
      return false;
    }
    written += static_cast<size_t>(n);
  }
  // A close that fails (NFS, a full disk) may have lost what was written.
  if (close(fd.release()) < 0) {
    why = strerror(errno);
    return false;
  }
  if (rename(name.data(), path.c_str()) < 0) {
    why = strerror(errno);
    return false;
  }
  temporary.Keep();
  return true;
}
