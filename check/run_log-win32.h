// The run's account on Windows: the Application log, through the event source "Uplinker".
// Each line is one event whose type follows its priority (errors, warnings, and the rest as
// information) and whose text is the line itself, the one insertion string of the message
// table that the program carries (check/run_log-win32.mc), so that the Event Viewer shows it
// once the source names the program as its message file.
#ifndef UPLINKER_CHECK_RUN_LOG_WIN32_H_
#define UPLINKER_CHECK_RUN_LOG_WIN32_H_

#include <windows.h>

#include <string>
#include <vector>

#include "check/run_log.h"

class EventLogSink : public LogSink {
 public:
  // Registers the source; a system that refuses leaves a sink that writes nothing.
  EventLogSink();
  ~EventLogSink() override;
  EventLogSink(const EventLogSink&) = delete;
  EventLogSink& operator=(const EventLogSink&) = delete;

  // Fields have no place in an event: the line alone is written.
  void Write(LogPriority priority, const std::string& line,
             const std::vector<LogField>& fields) override;

 private:
  HANDLE source_;
};

#endif  // UPLINKER_CHECK_RUN_LOG_WIN32_H_
