// The system log through syslog(3): identifier "uplinker", facility user, each line with the
// process id. On systemd machines the lines reach the journal.
#ifndef UPLINKER_CHECK_RUN_LOG_POSIX_H_
#define UPLINKER_CHECK_RUN_LOG_POSIX_H_

#include <string>

#include "check/run_log.h"

class SyslogSink : public LogSink {
 public:
  SyslogSink();
  ~SyslogSink() override;
  SyslogSink(const SyslogSink&) = delete;
  SyslogSink& operator=(const SyslogSink&) = delete;

  void Write(const std::string& line) override;
};

#endif  // UPLINKER_CHECK_RUN_LOG_POSIX_H_
