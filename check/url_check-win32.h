// The HTTP client on Windows: a plain http:// GET that the system's settings send direct
// connects the way the connection stage does (tcp_connect-win32.h); https://, a proxy, or
// user information in the URL go through WinINet. Either way the client keeps its own
// deadline: no server's pace stretches a GET past its |timeout_ms|.
#ifndef UPLINKER_CHECK_URL_CHECK_WIN32_H_
#define UPLINKER_CHECK_URL_CHECK_WIN32_H_

#include <memory>
#include <string>

#include "check/probe_lane.h"
#include "check/probes.h"
#include "check/url_check.h"

class Win32HttpClient : public HttpClient {
 public:
  // The client's name look-ups mark |phase| (when not null): its own look-up on the direct
  // way. A WinINet GET that its deadline cut off marks it too, until the system lets the
  // GET go, so that the stage starts no second one meanwhile. One client serves one thread
  // at a time.
  explicit Win32HttpClient(JobPhase* phase) : phase_(phase) {}

  // At the deadline a WinINet GET's handles are closed (which ends it on Windows) and the
  // answer is "timed out".
  HttpAnswer Get(const std::string& url, int timeout_ms) override;

  // The last Get: whether it brought a status line, that status, and when it did not, why
  // (kTimedOut with http-timeout at the deadline; dns-*, tcp-*, tls-* or http-status).
  bool last_answered() const { return last_answered_; }
  int last_status() const { return last_status_; }
  const ProbeResult& last_failure() const { return last_failure_; }

 private:
  HttpAnswer WinInetGet(const std::string& url, int timeout_ms);

  JobPhase* phase_;
  bool last_answered_ = false;
  int last_status_ = 0;
  ProbeResult last_failure_;
};

#endif  // UPLINKER_CHECK_URL_CHECK_WIN32_H_
