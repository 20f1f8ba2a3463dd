// The system log. Where the journal runs (its socket exists) each line goes to it through
// libsystemd's sd_journal_sendv, with its priority, the identifier "uplinker", facility user
// and the line's fields; elsewhere through syslog(3) with the identifier "uplinker",
// facility user and the process id.
#ifndef UPLINKER_CHECK_RUN_LOG_POSIX_H_
#define UPLINKER_CHECK_RUN_LOG_POSIX_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "check/run_log.h"

// Where the journal takes native messages. libsystemd sends to this fixed path, so there is
// no other to choose: tests give the program a private one in a mount namespace of its own.
extern const char kJournalSocket[];  // "/run/systemd/journal/socket"

// The lines are sent from a thread of their own: a journal or a syslog daemon that takes
// nothing more never holds the run up. Up to kMaxQueuedLines wait their turn; further lines
// are dropped while they wait.
class SystemLogSink : public LogSink {
 public:
  static constexpr size_t kMaxQueuedLines = 256;
  // Looks once for kJournalSocket: where it exists the journal takes every line.
  SystemLogSink();
  // Gives the lines still waiting up to 250 ms to go, and then leaves them.
  ~SystemLogSink() override;
  SystemLogSink(const SystemLogSink&) = delete;
  SystemLogSink& operator=(const SystemLogSink&) = delete;

  void Write(LogPriority priority, const std::string& line,
             const std::vector<LogField>& fields) override;
  // Waits up to 250 ms for the lines waiting to have gone.
  void Flush() override;

 private:
  struct Queue;
  // Waits, with |lock| held on the queue, up to 250 ms for it to empty; true when it did.
  bool Drain(std::unique_lock<std::mutex>& lock);
  static void Send(bool journal, LogPriority priority, const std::string& line,
                   const std::vector<LogField>& fields);

  bool journal_;
  std::shared_ptr<Queue> queue_;
};

#endif  // UPLINKER_CHECK_RUN_LOG_POSIX_H_
