#include "check/run_log-posix.h"

#include <syslog.h>

SyslogSink::SyslogSink() {
  // The connection opens with the first line, so a run writes nothing until it has something
  // to say.
  openlog("uplinker", LOG_PID, LOG_USER);
}

SyslogSink::~SyslogSink() {
  closelog();
}

void SyslogSink::Write(const std::string& line) {
  syslog(LOG_INFO, "%s", line.c_str());
}
