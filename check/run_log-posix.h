// The system log. Where the journal runs (its socket exists) each line goes to it through
// libsystemd's sd_journal_sendv, with its priority, the identifier "uplinker", facility user
// and the line's fields; elsewhere through syslog(3) with the identifier "uplinker",
// facility user and the process id.
#ifndef UPLINKER_CHECK_RUN_LOG_POSIX_H_
#define UPLINKER_CHECK_RUN_LOG_POSIX_H_

#include <string>
#include <vector>

#include "check/run_log.h"

// Where the journal takes native messages. libsystemd sends to this fixed path, so there is
// no other to choose: tests give the program a private one in a mount namespace of its own.
extern const char kJournalSocket[];  // "/run/systemd/journal/socket"

class SystemLogSink : public LogSink {
 public:
  // Looks once for kJournalSocket: where it exists the journal takes every line.
  SystemLogSink();
  ~SystemLogSink() override;
  SystemLogSink(const SystemLogSink&) = delete;
  SystemLogSink& operator=(const SystemLogSink&) = delete;

  void Write(LogPriority priority, const std::string& line,
             const std::vector<LogField>& fields) override;

 private:
  bool journal_;
};

#endif  // UPLINKER_CHECK_RUN_LOG_POSIX_H_
