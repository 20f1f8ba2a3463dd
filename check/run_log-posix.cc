#include "check/run_log-posix.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

const char kJournalSocket[] = "/run/systemd/journal/socket";

SystemLogSink::SystemLogSink() {
  struct stat st;
  journal_ = stat(kJournalSocket, &st) == 0 && S_ISSOCK(st.st_mode);
  // The syslog connection opens with the first line, so a run writes nothing until it has
  // something to say.
  if (!journal_) openlog("uplinker", LOG_PID, LOG_USER);
}

SystemLogSink::~SystemLogSink() {
  if (!journal_) closelog();
}

void SystemLogSink::Write(LogPriority priority, const std::string& line,
                          const std::vector<LogField>& fields) {
  const int level = static_cast<int>(priority);
  if (!journal_) {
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
