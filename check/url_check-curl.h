// The HTTP client over libcurl, given the connection for each GET by the caller so that
// the URL check connects (and looks names up) the way the connection stage does.
#ifndef UPLINKER_CHECK_URL_CHECK_CURL_H_
#define UPLINKER_CHECK_URL_CHECK_CURL_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/fd-posix.h"
#include "check/url_check.h"

// Opens the connection to |host| (as the URL writes it, without brackets) and |port| by
// |deadline|: a connected socket, or an invalid one with the reason in |why| and its code
// (dns-* or tcp-*) in |reason|.
using HttpConnector = std::function<Fd(const std::string& host, int port,
                                       std::chrono::steady_clock::time_point deadline,
                                       std::string& why, Reason& reason)>;

// Each GET takes its connection from |connect| (the library neither looks the host up nor
// connects; TLS and its certificate check still go by the URL's host). Where the
// environment names a proxy for the URL's scheme, the library connects to the proxy by
// itself instead. A null |connect| leaves every connection to the library. The library is
// loaded once per process, on the first GET; one client serves one thread at a time.
std::unique_ptr<HttpClient> NewCurlHttpClient(HttpConnector connect);

#endif  // UPLINKER_CHECK_URL_CHECK_CURL_H_
