#include "check/server_checks.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SayCannotWorkOnce(const char* setting, const std::string& value, const std::string& why,
                       bool& said) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "uplinker: %s \"%s\" cannot work: %s\n", setting, value.c_str(),
               why.c_str());
}

ServerChecks::ServerChecks(std::unique_ptr<TcpConnectProbe> tcp, std::unique_ptr<HttpClient> http)
    : tcp_(std::move(tcp)), http_(std::move(http)) {}

bool ServerChecks::CanConnect(const std::string& host_port) {
  HostPort parsed;
  std::string why;
  if (!ParseHostPort(host_port, parsed, why)) {
    SayCannotWorkOnce("General/ConnectHost", host_port, why, said_connect_);
    reason_ = why;
    return false;
  }
  reason_.clear();
  return tcp_->CanConnect(host_port);
}

bool ServerChecks::CanFetch(const std::string& url, std::string& redirected_to) {
  HttpUrl parsed;
  std::string why;
  if (!ParseHttpUrl(url, parsed, why)) {
    SayCannotWorkOnce("General/CheckURL", UrlForDisplay(url), why, said_url_);
    reason_ = why;
    return false;
  }
  const UrlCheckResult result = CheckUrl(*http_, url, &SteadyMs);
  redirected_to = result.redirected_to;
  reason_ = redirected_to.empty() ? "" : "redirected to " + redirected_to;
  return result.passed;
}
