// The HTTP client over WinINet: the system's proxy settings and certificate store, redirects
// left to the check.
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "check/url_check.h"

namespace {

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h = nullptr) : h_(h) {}
  ~InternetHandle() {
    if (h_) InternetCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

class WinInetClient : public HttpClient {
 public:
  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    HttpAnswer answer;
    // The system's proxy settings, as every other program on the machine uses them.
    InternetHandle session(
        InternetOpenA("Uplinker", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.get()) return answer;
    // WinINet bounds each phase on its own: each gets what is left of the whole.
    DWORD timeout = static_cast<DWORD>(timeout_ms);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT}) {
      InternetSetOptionA(session.get(), option, &timeout, sizeof timeout);
    }
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                        INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                        INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    InternetHandle request(InternetOpenUrlA(session.get(), url.c_str(), nullptr, 0, flags, 0));
    if (!request.get()) return answer;  // certificate failures end here too
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr)) {
      return answer;
    }
    answer.answered = true;
    answer.status = static_cast<int>(status);
    std::vector<char> location(1024);
    DWORD length = static_cast<DWORD>(location.size());
    BOOL ok = HttpQueryInfoA(request.get(), HTTP_QUERY_LOCATION, location.data(), &length, nullptr);
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
      location.resize(length + 1);
      length = static_cast<DWORD>(location.size());
      ok = HttpQueryInfoA(request.get(), HTTP_QUERY_LOCATION, location.data(), &length, nullptr);
    }
    if (ok) answer.location.assign(location.data(), length);
    // The body is never read: closing the request ends it.
    return answer;
  }
};

}  // namespace

std::unique_ptr<HttpClient> NewSystemHttpClient() {
  return std::make_unique<WinInetClient>();
}
