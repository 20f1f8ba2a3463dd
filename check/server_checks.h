// The connection and URL stages as one blocking call each: the value is checked first (a
// malformed one fails on every tick, with one line on standard error for the whole run), then
// the platform's TCP probe or HTTP client makes the one bounded attempt. The Linux probes
// take the same steps apart (the check on the window's thread, the attempt in a lane) and
// share the line on standard error.
#ifndef UPLINKER_CHECK_SERVER_CHECKS_H_
#define UPLINKER_CHECK_SERVER_CHECKS_H_

#include <memory>
#include <string>

#include "check/tcp_connect.h"
#include "check/url_check.h"

// A value that cannot work fails on every tick; one line on standard error says why, once a
// run (|said| remembers it): "uplinker: SETTING "VALUE" cannot work: WHY".
void SayCannotWorkOnce(const char* setting, const std::string& value, const std::string& why,
                       bool& said);

class ServerChecks {
 public:
  ServerChecks(std::unique_ptr<TcpConnectProbe> tcp, std::unique_ptr<HttpClient> http);

  // NetworkProbes::CanConnect and CanFetch. Each sets failure_reason() to why it failed (the
  // parser's reason, "redirected to HOST"), or clears it.
  bool CanConnect(const std::string& host_port);
  bool CanFetch(const std::string& url, std::string& redirected_to);
  const std::string& failure_reason() const { return reason_; }

 private:
  std::unique_ptr<TcpConnectProbe> tcp_;
  std::unique_ptr<HttpClient> http_;
  std::string reason_;
  bool said_connect_ = false;
  bool said_url_ = false;
};

#endif  // UPLINKER_CHECK_SERVER_CHECKS_H_
