#include "check/server_checks.h"

#include <cstdio>

void SayCannotWorkOnce(const char* setting, const std::string& value, const std::string& why,
                       bool& said) {
  if (said) return;
  said = true;
  std::fprintf(stderr, "uplinker: %s \"%s\" cannot work: %s\n", setting, value.c_str(),
               why.c_str());
}

void TargetChecks::SetWantedStatus(const std::string& text) {
  wanted_text_ = text;
  wanted_why_.clear();
  if (!ParseStatusList(text, accepted_, wanted_why_)) accepted_.clear();
}

bool TargetChecks::ConnectTarget(const std::string& target, HostPort& parsed, std::string& why) {
  if (ParseHostPort(target, parsed, why)) return true;
  SayCannotWorkOnce("General/ConnectHost", target, why, said_connect_);
  return false;
}

bool TargetChecks::UrlTarget(const std::string& target, HttpUrl& parsed, std::string& why,
                             Reason& reason) {
  if (!wanted_why_.empty()) {
    SayCannotWorkOnce("General/CheckURLStatus", wanted_text_, wanted_why_, said_status_);
    why = wanted_why_;
    reason = Reason::kHttpStatus;
    return false;
  }
  if (ParseHttpUrl(target, parsed, why)) return true;
  SayCannotWorkOnce("General/CheckURL", UrlForDisplay(target), why, said_url_);
  reason = Reason::kNone;
  return false;
}
