// The HTTP client on Windows: a plain http:// GET that the system's settings send direct
// connects the way the connection stage does (tcp_connect-win32.h); https://, a proxy, or
// user information in the URL go through WinINet.
#ifndef UPLINKER_CHECK_URL_CHECK_WIN32_H_
#define UPLINKER_CHECK_URL_CHECK_WIN32_H_

#include <memory>

#include "check/probe_lane.h"
#include "check/url_check.h"

// A client whose name look-ups mark |phase| (when not null): its own look-up on the direct
// way, the whole of a WinINet GET, which looks up inside. One client serves one thread at a
// time.
std::unique_ptr<HttpClient> NewWin32HttpClient(JobPhase* phase);

#endif  // UPLINKER_CHECK_URL_CHECK_WIN32_H_
