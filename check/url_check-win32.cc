// The HTTP client on Windows, redirects left to the check. The direct way shares the
// connection stage's connect logic, so that a host whose first addresses are silent answers
// on another; WinINet brings the system's proxy settings and certificate store.
#include "check/url_check-win32.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "check/tcp_connect-win32.h"

namespace {

using Clock = std::chrono::steady_clock;

// What is read of an answer at most: its status line and headers.
constexpr size_t kMaxHead = 16 * 1024;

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

// Whether the session's proxy settings send everything direct. Unknown counts as no.
bool SessionGoesDirect(HINTERNET session) {
  DWORD size = 0;
  InternetQueryOptionA(session, INTERNET_OPTION_PROXY, nullptr, &size);
  if (size < sizeof(INTERNET_PROXY_INFO)) return false;
  std::vector<char> buffer(size);
  if (!InternetQueryOptionA(session, INTERNET_OPTION_PROXY, buffer.data(), &size)) return false;
  return reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.data())->dwAccessType ==
         INTERNET_OPEN_TYPE_DIRECT;
}

// The request target of |url| (path and query, without the fragment), and whether its
// authority holds user information, which only WinINet sends.
std::string RequestTarget(const std::string& url, bool& user_info) {
  const size_t start = url.find("://") + 3;
  const size_t end = url.find_first_of("/?#", start);
  user_info = url.substr(start, end == std::string::npos ? end : end - start).find('@') !=
              std::string::npos;
  if (end == std::string::npos || url[end] == '#') return "/";
  std::string target = url.substr(end, url.find('#', end) - end);
  if (target[0] == '?') target.insert(0, "/");
  return target;
}

long MsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<long>(left);
}

// Waits until |s| can be written (or read) or |deadline| passes.
bool WaitFor(const Socket& s, bool write, Clock::time_point deadline) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s.get(), &set);
  const long ms = MsUntil(deadline);
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &wait) == 1;
}

// The status and Location of a head ("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n").
bool ParseHead(const std::string& head, HttpAnswer& answer) {
  if (head.compare(0, 5, "HTTP/") != 0) return false;
  const size_t space = head.find(' ');
  if (space == std::string::npos || space + 4 > head.size()) return false;
  int status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (head[i] < '0' || head[i] > '9') return false;
    status = status * 10 + (head[i] - '0');
  }
  answer.answered = true;
  answer.status = status;
  for (size_t line = head.find("\r\n"); line != std::string::npos;) {
    line += 2;
    const size_t next = head.find("\r\n", line);
    const std::string field = head.substr(line, next == std::string::npos ? next : next - line);
    const size_t colon = field.find(':');
    if (colon != std::string::npos && AsciiLower(field.substr(0, colon)) == "location") {
      answer.location = std::string(Trim(field.substr(colon + 1)));
    }
    line = next;
  }
  return true;
}

HttpAnswer DirectGet(const HttpUrl& parts, const std::string& target, int timeout_ms,
                     JobPhase* phase) {
  HttpAnswer answer;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  WinSockUse winsock;
  HostPort where;
  where.host = parts.host;
  where.port = parts.port ? parts.port : 80;
  where.literal6 = parts.host.find(':') != std::string::npos;
  AddressList addresses;
  {
    std::optional<JobPhase::LookUp> looking_up;
    if (phase) looking_up.emplace(*phase);
    if (!LookUpTcp(where, addresses, answer.error)) return answer;
  }
  Socket s = ConnectAny(addresses.get(), deadline, answer.error);
  if (!s.valid()) return answer;

  std::string host = where.literal6 ? "[" + parts.host + "]" : parts.host;
  if (parts.port) host += ":" + std::to_string(parts.port);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                              "\r\nUser-Agent: Uplinker\r\nAccept: */*\r\n"
                              "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    if (!WaitFor(s, true, deadline)) {
      answer.error = "no answer in time";
      return answer;
    }
    const int n = send(s.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      answer.error = "the request could not be sent";
      return answer;
    }
    sent += static_cast<size_t>(n);
  }
  // The body is never read: closing the socket ends it.
  std::string head;
  char chunk[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    if (!WaitFor(s, false, deadline)) {
      answer.error = "no answer in time";
      return answer;
    }
    const int n = recv(s.get(), chunk, sizeof chunk, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) break;
    head.append(chunk, static_cast<size_t>(n));
  }
  if (!ParseHead(head, answer)) answer.error = "no HTTP answer";
  return answer;
}

class Win32HttpClient : public HttpClient {
 public:
  explicit Win32HttpClient(JobPhase* phase) : phase_(phase) {}

  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    HttpAnswer answer;
    // The system's proxy settings, as every other program on the machine uses them.
    InternetHandle session(
        InternetOpenA("Uplinker", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session.get()) {
      answer.error = "WinINet could not start";
      return answer;
    }
    HttpUrl parts;
    std::string why;
    bool user_info = false;
    const std::string target = RequestTarget(url, user_info);
    if (ParseHttpUrl(url, parts, why) && parts.scheme == "http" && !user_info &&
        SessionGoesDirect(session.get())) {
      return DirectGet(parts, target, timeout_ms, phase_);
    }
    // WinINet looks the host up somewhere inside: the whole request counts as the look-up.
    std::optional<JobPhase::LookUp> looking_up;
    if (phase_) looking_up.emplace(*phase_);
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
    if (!request.get()) {  // certificate failures end here too
      answer.error = "WinINet error " + std::to_string(GetLastError());
      return answer;
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!HttpQueryInfoA(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                        &size, nullptr)) {
      answer.error = "no HTTP status";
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

 private:
  JobPhase* phase_;
};

}  // namespace

std::unique_ptr<HttpClient> NewWin32HttpClient(JobPhase* phase) {
  return std::make_unique<Win32HttpClient>(phase);
}

std::unique_ptr<HttpClient> NewSystemHttpClient() {
  return NewWin32HttpClient(nullptr);
}
