// Writes that never wait on a reader: every line the program writes to standard error goes
// through here, so that a full pipe nobody reads, a terminal held by flow control or a
// socket whose reader is stuck costs the run a lost line, never its failure action.
#ifndef UPLINKER_BASE_QUIET_WRITE_POSIX_H_
#define UPLINKER_BASE_QUIET_WRITE_POSIX_H_

#include <stddef.h>

#include <string>

// Writes |size| bytes at |data| to |fd| as far as it takes them at once, and drops the rest.
// Pipes and sockets take a text of up to PIPE_BUF bytes whole or not at all. A reader that
// has gone costs no SIGPIPE. True when every byte was written.
bool WriteWithoutWaiting(int fd, const char* data, size_t size);
inline bool WriteWithoutWaiting(int fd, const std::string& bytes) {
  return WriteWithoutWaiting(fd, bytes.data(), bytes.size());
}

// |line| and a newline on standard error, in one write as above.
bool ErrorLine(const std::string& line);

#endif  // UPLINKER_BASE_QUIET_WRITE_POSIX_H_
