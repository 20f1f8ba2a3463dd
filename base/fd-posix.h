// Owns one POSIX file descriptor and closes it when it goes.
#ifndef UPLINKER_BASE_FD_POSIX_H_
#define UPLINKER_BASE_FD_POSIX_H_

#include <unistd.h>

#include <utility>

class Fd {
 public:
  // Takes |fd| over; a negative value owns nothing.
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    // No retry on EINTR: Linux releases the descriptor before close() can fail.
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it (a child that takes it over, say).
  int release() { return std::exchange(fd_, -1); }
  // Closes what it owns now and takes |fd| over.
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

#endif  // UPLINKER_BASE_FD_POSIX_H_
