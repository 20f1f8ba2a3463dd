/*
 * Decides what the portal window may load, how it reaches the network, how large it is and how
 * many page loads its helper has reported. The functions work on plain strings and numbers and
 * keep no state between calls; an unfinished note stays in the caller's buffer.
 */
#include "ui/portal_window.h"

#include <algorithm>
#include <initializer_list>

#include "base/ascii.h"

const char kPortalLoadedNote[] = "loaded\n";

std::string PortalWindowTitle(const std::string& host) {
  return "Network login: " + host;
}

bool PortalMayLoad(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = AsciiLower(url.substr(0, colon));
  if (scheme == "http" || scheme == "https") return true;
  // The whole URL is compared, so about:blank#x is refused.
  return AsciiLower(url) == "about:blank";
}

bool IsAttachment(const std::string& disposition) {
  // Without a ';' find gives npos and substr takes the whole header.
  const std::string type = AsciiLower(Trim(disposition.substr(0, disposition.find(';'))));
  return type == "attachment";
}

namespace {

std::string Lookup(const std::map<std::string, std::string>& env,
                   std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto found = env.find(name);
    // An empty value does not end the search: with https_proxy empty, HTTPS_PROXY is still read.
    if (found != env.end() && !found->second.empty()) return found->second;
  }
  return std::string();
}

// The library takes "host:port" as an HTTP proxy; the view wants a whole URI.
std::string AsProxyUri(const std::string& value) {
  if (value.empty() || value.find("://") != std::string::npos) return value;
  return "http://" + value;
}

}  // namespace

PortalProxy PortalProxyFrom(const std::map<std::string, std::string>& env) {
  PortalProxy proxy;
  proxy.http = AsProxyUri(Lookup(env, {"http_proxy"}));
  proxy.https = AsProxyUri(Lookup(env, {"https_proxy", "HTTPS_PROXY"}));
  proxy.all = AsProxyUri(Lookup(env, {"all_proxy", "ALL_PROXY"}));
  const std::string no_proxy = Lookup(env, {"no_proxy", "NO_PROXY"});
  size_t start = 0;
  // The last entry sets end to the size and start one past it, which ends the loop: "a,b" is cut
  // at starts 0 and 2, then start is 4.
  while (start <= no_proxy.size()) {
    size_t end = no_proxy.find(',', start);
    if (end == std::string::npos) end = no_proxy.size();
    const std::string entry(Trim(no_proxy.substr(start, end - start)));
    if (!entry.empty()) proxy.ignore.push_back(entry);
    start = end + 1;
  }
  // Only a lone "*" counts; within a list it stays an ordinary entry.
  const bool everywhere_direct = Trim(no_proxy) == "*";
  proxy.custom =
      !everywhere_direct && (!proxy.http.empty() || !proxy.https.empty() || !proxy.all.empty());
  // Drops the ignore entries too, so a direct result is always the default one.
  if (!proxy.custom) proxy = PortalProxy();
  return proxy;
}

PortalSize PortalWindowSize(int area_width, int area_height) {
  constexpr int kWidth = 900, kHeight = 700;
  // What a title bar and borders take, so that the whole frame stays on the screen.
  constexpr int kFrameRoom = 48;
  const auto fit = [](int wanted, int area) {
    // The lower bound of 1 keeps tiny areas positive: 30 - 48 = -18 becomes 1.
    return area <= 0 ? wanted : std::clamp(area - kFrameRoom, 1, wanted);
  };
  return {fit(kWidth, area_width), fit(kHeight, area_height)};
}

int TakePortalLoads(std::string& notes) {
  int loads = 0;
  size_t end;
  while ((end = notes.find('\n')) != std::string::npos) {
    // The newline is part of the comparison, so the line must match from end to end.
    if (notes.compare(0, end + 1, kPortalLoadedNote) == 0) ++loads;
    notes.erase(0, end + 1);
  }
  return loads;
}
