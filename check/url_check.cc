/*
 * Checks that a URL answers as wanted, following redirects itself so that a portal's log-in page
 * is told from a real answer. The check parses the URL once up front, then loops over a GET, a
 * verdict on its status, and the redirect target, which is resolved against the current URL and
 * parsed again before the next GET. All GETs share one time budget, and the first URL's host stays
 * the yardstick for every hop. The text helpers keep no state; the parsers report failure by
 * returning false with a reason in their last argument.
 */
#include "check/url_check.h"

#include <algorithm>

#include "base/ascii.h"

namespace {

// Where the scheme ("name:") ends, or npos when |text| does not start with one.
size_t SchemeEnd(const std::string& text) {
  // Digits, '+', '-' and '.' count only after the first character. "/a:b" has no scheme because
  // the '/' ends the scan before the colon.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c == ':') return i == 0 ? std::string::npos : i;
    if (alpha) continue;
    if (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) continue;
    return std::string::npos;
  }
  return std::string::npos;
}

}  // namespace

// |out| is written only on success and |why| only on failure. User information is dropped, so a
// caller that needs it must take it from the URL.
bool ParseHttpUrl(const std::string& url, HttpUrl& out, std::string& why) {
  for (const char c : url) {
    // Without the cast, bytes above 0x7f would be negative where char is signed and be refused as
    // control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
      why = "blanks or control characters in the URL";
      return false;
    }
  }
  const size_t scheme_end = SchemeEnd(url);
  const std::string scheme =
      scheme_end == std::string::npos ? std::string() : AsciiLower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") {
    why = "not an http:// or https:// URL";
    return false;
  }
  // |scheme_end| is a real position here: an npos left the scheme empty, which was refused above.
  if (url.compare(scheme_end, 3, "://") != 0) {
    why = "no // after the scheme";
    return false;
  }
  const size_t start = scheme_end + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  // The last '@' ends the user information, so "a@b@host" has the host "host".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host;
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) {
      why = "an unclosed [ in the host";
      return false;
    }
    // The host is kept without its brackets: "[::1]:8080" gives "::1" and port 8080.
    host = authority.substr(1, close - 1);
    const std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      why = "text after the ] of the host";
      return false;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else {
    // An IPv6 address without brackets fails: "::1" splits at its first colon and leaves no host.
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string::npos) {
      why = "a bracket in the host";
      return false;
    }
  }
  if (host.empty()) {
    why = "no host";
    return false;
  }
  long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') {
      why = "the port is not a decimal number";
      return false;
    }
    value = value * 10 + (c - '0');
    // Stopping here keeps a long run of digits from overflowing |value|, which never exceeds
    // 655359.
    if (value > 65535) break;
  }
  // An empty port after the colon is the scheme's own, as URLs allow.
  if (!port.empty() && (value < 1 || value > 65535)) {
    why = "the port is out of range (1 to 65535)";
    return false;
  }
  // Port 0 means that the URL named none, since a written 0 was refused above.
  out.scheme = scheme;
  out.host = host;
  out.port = static_cast<int>(value);
  return true;
}

// |base| must be an absolute URL with "://", as one that ParseHttpUrl accepted is.
std::string ResolveReference(const std::string& base, const std::string& reference) {
  if (SchemeEnd(reference) != std::string::npos) return reference;
  const size_t scheme_end = base.find(':');
  // Must come before the test for a single '/', which would take "//other/x" for a path on the
  // same host.
  if (reference.compare(0, 2, "//") == 0) return base.substr(0, scheme_end + 1) + reference;
  const size_t authority_end = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, authority_end);
  if (reference.empty()) return base.substr(0, base.find('#'));
  if (reference.front() == '/') return origin + reference;
  const std::string path_and_query =
      authority_end == std::string::npos ? std::string() : base.substr(authority_end);
  const std::string path = path_and_query.substr(0, path_and_query.find_first_of("?#"));
  if (reference.front() == '?') return origin + path + reference;
  if (reference.front() == '#') return base.substr(0, base.find('#')) + reference;
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "/" : path.substr(0, slash + 1);
  return origin + directory + reference;
}

std::string UrlForDisplay(const std::string& url) {
  size_t start = 0;
  const size_t scheme_end = SchemeEnd(url);
  if (scheme_end != std::string::npos) {
    const size_t after_slashes = url.find_first_not_of('/', scheme_end + 1);
    // Without slashes the "scheme" may be a user name, so the search starts at 0 and
    // "user:pw@host" is still masked.
    if (after_slashes != scheme_end + 1) start = after_slashes;
  }
  if (start == std::string::npos) return url;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // With an empty authority at position 0, |end| - 1 below would wrap round and search the whole
  // text.
  if (end == start) return url;
  const size_t at = url.rfind('@', end - 1);
  if (at == std::string::npos || at < start) return url;
  const size_t colon = url.find(':', start);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

// Scheme and port don't count, so a redirect from http to https on one host stays on it.
bool SameHost(const HttpUrl& a, const HttpUrl& b) {
  return AsciiLower(a.host) == AsciiLower(b.host);
}

UrlCheckResult CheckUrl(HttpClient& client, const std::string& url,
                        const std::function<int64_t()>& now_ms, const std::vector<int>& accepted) {
  UrlCheckResult result;
  HttpUrl first;
  if (!ParseHttpUrl(url, first, result.why)) {
    result.reason = Reason::kHttpStatus;
    return result;
  }
  const int64_t deadline = now_ms() + kUrlCheckBudgetMs;
  std::string current = url;
  // Where the last redirect sent the check: with a fixed status wanted, a final answer
  // that is not it after a redirect is a log-in page on the same host.
  std::string redirected;
  // Returns a copy of |result|, so its other fields must be set before the call.
  auto fail = [&result](Reason reason, std::string why) {
    result.reason = reason;
    result.why = std::move(why);
    return result;
  };
  for (int redirects = 0;; ++redirects) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) return fail(Reason::kHttpTimeout, "no answer in time");
    // Each GET gets only what the earlier ones left of the budget, so redirects can't stretch the
    // check.
    const HttpAnswer answer = client.Get(current, static_cast<int>(left));
    if (!answer.answered) {
      return fail(answer.reason != Reason::kNone ? answer.reason : Reason::kHttpTimeout,
                  answer.error.empty() ? "no answer" : answer.error);
    }
    const int status = answer.status;
    const bool wanted = accepted.empty()
                            ? status >= 200 && status <= 299
                            : std::find(accepted.begin(), accepted.end(), status) != accepted.end();
    // Comes before the redirect handling: a 302 listed in |accepted| passes and is not followed.
    if (wanted) {
      result.passed = true;
      return result;
    }
    if (status == 407) return fail(Reason::kProxyAuth, "status 407");
    if (status < 300 || status > 399 || answer.location.empty()) {
      // With a status wanted, a log-in page that answers in place (200 for a 204) or that
      // the redirects ended on is a portal's.
      const bool in_place = !accepted.empty() && status >= 200 && status <= 299;
      // With 204 wanted, a 200 is a portal at once; a 404 is one only after a redirect, and
      // otherwise a plain status failure.
      if (!accepted.empty() && (!redirected.empty() || in_place)) {
        result.page = current;
        return fail(Reason::kPortal, redirected.empty() ? UrlForDisplay(current) : redirected);
      }
      return fail(Reason::kHttpStatus, "status " + std::to_string(status));
    }
    // Tested before following, so at most kMaxRedirects + 1 GETs are made.
    if (redirects == kMaxRedirects) {
      return fail(Reason::kHttpStatus, "more than " + std::to_string(kMaxRedirects) + " redirects");
    }
    const std::string next = ResolveReference(current, answer.location);
    HttpUrl next_parts;
    std::string why;
    if (!ParseHttpUrl(next, next_parts, why)) {
      return fail(Reason::kHttpStatus, "redirected to something that is not an http(s) URL");
    }
    // Another host means a portal even when |accepted| is empty, and that host is never fetched.
    if (!SameHost(first, next_parts)) {
      result.redirected_to = next_parts.host;
      result.page = next;
      return fail(Reason::kPortal, next_parts.host);
    }
    // Only the text for |why| is masked; the next GET needs the URL whole.
    redirected = UrlForDisplay(next);
    current = next;
  }
}

// Blank text gives an empty list, which CheckUrl takes as any status from 200 to 299. On failure
// |out| may hold the items before the bad one.
bool ParseStatusList(const std::string& text, std::vector<int>& out, std::string& why) {
  out.clear();
  if (Trim(text).empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view item = Trim(
        std::string_view(text).substr(start, comma == std::string::npos ? comma : comma - start));
    int value = 0;
    for (const char c : item) {
      // The bound on |value| stops a long number before it can overflow.
      if (c < '0' || c > '9' || value > 999) {
        why = "not a list of HTTP statuses (e.g. 204 or 200,204)";
        return false;
      }
      value = value * 10 + (c - '0');
    }
    // An empty item is refused, so "200," and "200,,204" both fail.
    if (item.empty() || value < 100 || value > 599) {
      why = "not a list of HTTP statuses from 100 to 599 (e.g. 204 or 200,204)";
      return false;
    }
    out.push_back(value);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}
