// What the connection and URL stages check before a probe goes out, on the window's thread:
// a value that cannot work fails at once, on every tick, with one line on standard error
// for the whole run. Both platforms' probes take their targets through it.
#ifndef UPLINKER_CHECK_SERVER_CHECKS_H_
#define UPLINKER_CHECK_SERVER_CHECKS_H_

#include <string>
#include <vector>

#include "check/reasons.h"
#include "check/tcp_connect.h"
#include "check/url_check.h"

// A value that cannot work fails on every tick; one line on standard error says why, once a
// run (|said| remembers it): "uplinker: SETTING "VALUE" cannot work: WHY".
void SayCannotWorkOnce(const char* setting, const std::string& value, const std::string& why,
                       bool& said);

class TargetChecks {
 public:
  // General/CheckURLStatus for the URL targets checked from now on ("204", "200,204"; empty:
  // any 2xx).
  void SetWantedStatus(const std::string& text);
  // The statuses a GET must end with; empty for any 2xx.
  const std::vector<int>& accepted() const { return accepted_; }

  // General/ConnectHost: true with |parsed| filled, or false with |why|.
  bool ConnectTarget(const std::string& target, HostPort& parsed, std::string& why);
  // General/CheckURL, and the wanted statuses: true with |parsed| filled, or false with
  // |why| and the failure's |reason| (http-status for statuses that are no list, none for
  // a URL that is no http(s) URL). The line names the URL without its password.
  bool UrlTarget(const std::string& target, HttpUrl& parsed, std::string& why, Reason& reason);

 private:
  std::vector<int> accepted_;
  std::string wanted_text_;
  std::string wanted_why_;  // why General/CheckURLStatus cannot be used; empty when it can
  bool said_connect_ = false;
  bool said_url_ = false;
  bool said_status_ = false;
};

#endif  // UPLINKER_CHECK_SERVER_CHECKS_H_
