#include "ui/message_box-term.h"

#include <unistd.h>

#include "base/quiet_write-posix.h"

void StderrSink::Write(const std::string& bytes) {
  // A closed or full standard error loses the text; the run goes on regardless.
  WriteWithoutWaiting(STDERR_FILENO, bytes);
}

bool StderrSink::IsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}
