#include "check/run_log-posix.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

const char kJournalSocket[] = "/run/systemd/journal/socket";

// The lines on their way to the sending thread. Shared with it: the thread may outlive the
// sink, stuck in a send that never returns, until the process exits.
struct SystemLogSink::Queue {
  struct Line {
    LogPriority priority;
    std::string line;
    std::vector<LogField> fields;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Line> lines;
  bool sending = false;
  bool closed = false;
};

SystemLogSink::SystemLogSink() : queue_(std::make_shared<Queue>()) {
  struct stat st;
  journal_ = stat(kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode);
  // The syslog connection opens with the first line, so a run writes nothing until it has
  // something to say.
  if (!journal_) openlog("uplinker", LOG_PID, LOG_USER);
  try {
    std::thread([queue = queue_, journal = journal_] {
      std::unique_lock<std::mutex> lock(queue->mutex);
      for (;;) {
        queue->changed.wait(lock, [&] { return queue->closed || !queue->lines.empty(); });
        if (queue->lines.empty()) return;
        Queue::Line next = std::move(queue->lines.front());
        queue->lines.pop_front();
        queue->sending = true;
        lock.unlock();
        Send(journal, next.priority, next.line, next.fields);
        lock.lock();
        queue->sending = false;
        queue->changed.notify_all();
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the lines are lost, as a log that takes none loses them.
    queue_->closed = true;
  }
}

bool SystemLogSink::Drain(std::unique_lock<std::mutex>& lock) {
  return queue_->changed.wait_for(lock, std::chrono::milliseconds(250),
                                  [&] { return queue_->lines.empty() && !queue_->sending; });
}

void SystemLogSink::Flush() {
  std::unique_lock<std::mutex> lock(queue_->mutex);
  Drain(lock);
}

SystemLogSink::~SystemLogSink() {
  bool drained;
  {
    std::unique_lock<std::mutex> lock(queue_->mutex);
    drained = Drain(lock);
    queue_->closed = true;
    queue_->lines.clear();
    queue_->changed.notify_all();
  }
  // A send still stuck holds syslog's own lock, which closelog would wait for.
  if (!journal_ && drained) closelog();
}

void SystemLogSink::Write(LogPriority priority, const std::string& line,
                          const std::vector<LogField>& fields) {
  std::lock_guard<std::mutex> lock(queue_->mutex);
  if (queue_->closed || queue_->lines.size() >= kMaxQueuedLines) return;
  queue_->lines.push_back({priority, line, fields});
  queue_->changed.notify_all();
}

void SystemLogSink::Send(bool journal, LogPriority priority, const std::string& line,
                         const std::vector<LogField>& fields) {
  const int level = static_cast<int>(priority);
  if (!journal) {
    syslog(LOG_USER | level, "%s", line.c_str());
    return;
  }
  // Each entry is KEY=value as bytes: sd_journal_sendv frames values that hold a newline
  // itself, so no value can add a field.
  std::vector<std::string> entries = {
      "MESSAGE=" + line,
      "PRIORITY=" + std::to_string(level),
      "SYSLOG_IDENTIFIER=uplinker",
      "SYSLOG_FACILITY=" + std::to_string(LOG_USER >> 3),
  };
  for (const LogField& field : fields) entries.push_back(field.key + "=" + field.value);
  std::vector<iovec> iov;
  for (std::string& entry : entries) iov.push_back({entry.data(), entry.size()});
  if (sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0) return;
  // A journal that refuses the datagram (gone, or no room) may still take the line the
  // syslog way; without one the line is lost, as syslog(3) loses it.
  openlog("uplinker", LOG_PID, LOG_USER);
  syslog(LOG_USER | level, "%s", line.c_str());
  closelog();
}
