/*
 * Writes each log line to the Windows event log as one event, with the type and the message id
 * chosen together from the priority. One handle, taken in the constructor, serves every write
 * until the destructor gives it back.
 */
#include "check/run_log-win32.h"

#include "base/wide-win32.h"
#include "run_log_messages.h"  // generated from check/run_log-win32.mc

EventLogSink::EventLogSink() : source_(RegisterEventSourceW(nullptr, L"Uplinker")) {}

EventLogSink::~EventLogSink() {
  if (source_) DeregisterEventSource(source_);
}

void EventLogSink::Write(LogPriority priority, const std::string& line,
                         const std::vector<LogField>&) {
  if (!source_) return;
  WORD type = EVENTLOG_INFORMATION_TYPE;
  DWORD id = MSG_RUN_INFORMATION;
  if (priority == LogPriority::kErr) {
    type = EVENTLOG_ERROR_TYPE;
    id = MSG_RUN_ERROR;
  } else if (priority == LogPriority::kWarning) {
    type = EVENTLOG_WARNING_TYPE;
    id = MSG_RUN_WARNING;
  }
  const std::wstring text = Wide(line);
  // The array only borrows the pointer, so |text| has to outlive the ReportEventW call.
  const wchar_t* strings[] = {text.c_str()};
  ReportEventW(source_, type, 0, id, nullptr, 1, 0, strings, nullptr);
}
