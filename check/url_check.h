// General/CheckURL: which URLs it takes, which redirects it follows, and the check itself
// over a small HTTP client interface that the platform implements.
#ifndef UPLINKER_CHECK_URL_CHECK_H_
#define UPLINKER_CHECK_URL_CHECK_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "check/reasons.h"

// The whole check, every redirect, look-up, connection, TLS hand-shake and answer included.
constexpr int kUrlCheckBudgetMs = 3000;
// Redirects followed before the check gives up.
constexpr int kMaxRedirects = 5;

struct HttpUrl {
  std::string scheme;  // "http" or "https", in small letters
  std::string host;    // as written, without the brackets of an IPv6 literal
  int port = 0;        // 0: the scheme's own
};

// Takes an absolute http:// or https:// URL (scheme in any case). Returns false and says why
// in |why| for anything else: another scheme, no host, a bad port, blanks or control bytes.
bool ParseHttpUrl(const std::string& url, HttpUrl& out, std::string& why);

// |reference| (a redirect's Location) made absolute against |base|, which ParseHttpUrl took.
// Dot segments are left for the server.
std::string ResolveReference(const std::string& base, const std::string& reference);

// |url| as it may be shown (on standard error, in the log, in a status text): a password in
// its user information becomes "***" ("https://user:***@host/"). Written for any text, a
// malformed URL too: the user information is what comes before the last '@' of the
// authority, which starts after the scheme's colon and slashes (at the text's start when no
// slash follows a colon, as in "user:secret@host") and ends at the next '/', '?' or '#'; what
// follows its first ':' is the password. Everything else is kept.
std::string UrlForDisplay(const std::string& url);

// Hosts compare without regard to ASCII case; ports and schemes do not count, so an http to
// https upgrade on the same host is the same host.
bool SameHost(const HttpUrl& a, const HttpUrl& b);

// One GET, as the client saw it.
struct HttpAnswer {
  bool answered = false;  // a status line came back (false: look-up, connection, TLS or
                          // certificate failure, or the time ran out)
  int status = 0;
  std::string location;  // the Location of a 3xx answer, as sent
  std::string error;     // without an answer: why, in a few words, where the client knows
  // Without an answer: why, as a code (dns-*, tcp-*, tls-*, proxy-auth, http-timeout),
  // where the client knows; kNone where it does not.
  Reason reason = Reason::kNone;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // One GET of |url| that ends within |timeout_ms|, redirects not followed, certificates
  // verified against the system's store, proxies from the environment. Reads no more of the
  // body than the library needs and keeps none of it.
  virtual HttpAnswer Get(const std::string& url, int timeout_ms) = 0;
};

struct UrlCheckResult {
  bool passed = false;
  // Set when a redirect to another host ended the check: that host.
  std::string redirected_to;
  // Set when the check failed: why, in a few words ("status 404"), or for kPortal where
  // the check was sent.
  std::string why;
  // Why it failed, as a code: the client's for a failure without an answer, proxy-auth for
  // a 407, portal for a redirect to another host or (with |accepted| given) an unaccepted
  // final answer after a redirect or an unaccepted 2xx, http-status for any other answer, http-timeout when the
  // budget ran out.
  Reason reason = Reason::kNone;
  // For kPortal, the page to log in on: the other host's URL the redirect named, the
  // same-host page the redirects ended on, or |url| itself for a portal that answers in
  // place (a 2xx that is not the status wanted). Whole, as it is to be loaded.
  std::string page;
};

// GETs |url| within kUrlCheckBudgetMs by |now_ms| (a monotonic clock in milliseconds),
// following at most kMaxRedirects redirects to the same host. Passes on a final answer
// whose status is in |accepted|, or any 2xx when |accepted| is empty. With |accepted| given,
// a redirect is followed only when its status is not itself accepted.
UrlCheckResult CheckUrl(HttpClient& client, const std::string& url,
                        const std::function<int64_t()>& now_ms,
                        const std::vector<int>& accepted = {});

// General/CheckURLStatus: a status or a comma list of them ("204", "200, 204"), blanks
// around each allowed. Empty text gives an empty list (any 2xx). False with the reason in
// |why| for anything else: a word, a number outside 100 to 599, an empty item.
bool ParseStatusList(const std::string& text, std::vector<int>& out, std::string& why);

// The client over the system's HTTP library (url_check-curl.cc, url_check-win32.cc), loaded
// on its first request. Null never; a library that cannot be loaded fails every request.
std::unique_ptr<HttpClient> NewSystemHttpClient();

#endif  // UPLINKER_CHECK_URL_CHECK_H_
