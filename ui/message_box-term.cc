#include "ui/message_box-term.h"

#include <errno.h>
#include <unistd.h>

void StderrSink::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A closed or full standard error loses the text; the run goes on regardless.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool StderrSink::IsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}
