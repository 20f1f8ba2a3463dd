#include "base/quiet_write-posix.h"

#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

// One write(2) to what is not a socket, once poll says it takes data, with SIGPIPE held
// back and taken away again when the reader has gone.
ssize_t WriteOnce(int fd, const char* data, size_t size) {
  struct pollfd ready = {fd, POLLOUT, 0};
  int polled;
  do {
    polled = poll(&ready, 1, 0);
  } while (polled < 0 && errno == EINTR);
  if (polled != 1 || (ready.revents & (POLLOUT | POLLERR | POLLHUP)) != POLLOUT) {
    errno = EAGAIN;
    return -1;
  }
  sigset_t pipe_only, saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  sigset_t was_pending;
  sigemptyset(&was_pending);
  sigpending(&was_pending);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  ssize_t n;
  do {
    n = write(fd, data, std::min<size_t>(size, PIPE_BUF));
  } while (n < 0 && errno == EINTR);
  const int error = errno;
  if (n < 0 && error == EPIPE && !sigismember(&was_pending, SIGPIPE)) {
    const struct timespec now = {0, 0};
    while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  errno = error;
  return n;
}

}  // namespace

bool WriteWithoutWaiting(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = send(fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = WriteOnce(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ErrorLine(const std::string& line) {
  return WriteWithoutWaiting(STDERR_FILENO, line + "\n");
}
