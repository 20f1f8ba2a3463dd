// The HTTP client on Windows, redirects left to the check. The direct way shares the
// connection stage's connect logic, so that a host whose first addresses are silent answers
// on another; WinINet brings the system's proxy settings and certificate store.
#include "check/url_check-win32.h"

#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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
  void Close() {
    if (h_) InternetCloseHandle(h_);
    h_ = nullptr;
  }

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

// The request target of |url| (path and query, without the fragment), and the user
// information of its authority (before its last '@'; empty when it has none), which only
// WinINet sends.
std::string RequestTarget(const std::string& url, std::string& user_info) {
  const size_t start = url.find("://") + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  const size_t at = authority.rfind('@');
  user_info = at == std::string::npos ? std::string() : authority.substr(0, at);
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

constexpr char kNoAnswerInTime[] = "no answer in time";

ProbeResult TimedOut() {
  return {ProbeOutcome::kTimedOut, kNoAnswerInTime, Reason::kHttpTimeout};
}

// The local clock, for a certificate that is not valid at its time.
std::string LocalClock() {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond);
  return text;
}

// A WinINet error that ended a GET before its answer, as the probe's failure.
ProbeResult WinInetFailure(DWORD error) {
  const std::string code = " (WinINet error " + std::to_string(error) + ")";
  switch (error) {
    case ERROR_INTERNET_TIMEOUT:
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return TimedOut();
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return {ProbeOutcome::kFailed, "name not known" + code, Reason::kDnsUnknownName};
    case ERROR_INTERNET_CANNOT_CONNECT:
      return {ProbeOutcome::kFailed, "no connection" + code, Reason::kTcpUnreachable};
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
      return {ProbeOutcome::kFailed, "no HTTP answer" + code, Reason::kHttpStatus};
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return {ProbeOutcome::kFailed,
              "the certificate is not valid at this computer's time, " + LocalClock(),
              Reason::kTlsClock};
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
      return {ProbeOutcome::kFailed, "the certificate does not verify" + code,
              Reason::kTlsUntrusted};
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      return {ProbeOutcome::kFailed, "the secure connection failed" + code, Reason::kTlsFailure};
    default:
      return {ProbeOutcome::kFailed, "WinINet error " + std::to_string(error), Reason::kHttpStatus};
  }
}

HttpAnswer DirectGet(const HttpUrl& parts, const std::string& target, int timeout_ms,
                     JobPhase* phase, ProbeResult& failure) {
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
    if (!LookUpTcp(where, addresses, failure)) {
      answer.error = failure.detail;
      return answer;
    }
  }
  Socket s = ConnectAny(addresses.get(), deadline, failure);
  if (!s.valid()) {
    answer.error = failure.detail;
    return answer;
  }

  std::string host = where.literal6 ? "[" + parts.host + "]" : parts.host;
  if (parts.port) host += ":" + std::to_string(parts.port);
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + host +
                              "\r\nUser-Agent: Uplinker\r\nAccept: */*\r\n"
                              "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
  for (size_t sent = 0; sent < request.size();) {
    if (!WaitFor(s, true, deadline)) {
      failure = TimedOut();
      answer.error = failure.detail;
      return answer;
    }
    const int n = send(s.get(), request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      failure = {ProbeOutcome::kFailed, "the request could not be sent", Reason::kHttpStatus};
      answer.error = failure.detail;
      return answer;
    }
    sent += static_cast<size_t>(n);
  }
  // The body is never read: closing the socket ends it.
  std::string head;
  char chunk[2048];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    if (!WaitFor(s, false, deadline)) {
      failure = TimedOut();
      answer.error = failure.detail;
      return answer;
    }
    const int n = recv(s.get(), chunk, sizeof chunk, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
    if (n <= 0) break;
    head.append(chunk, static_cast<size_t>(n));
  }
  if (!ParseHead(head, answer)) {
    failure = {ProbeOutcome::kFailed, "no HTTP answer", Reason::kHttpStatus};
    answer.error = failure.detail;
  }
  return answer;
}

// What a WinINet GET's own thread and the thread that waits for it share. The waiting thread
// owns the handles and closes them; the GET's thread touches them only while |abandoned| is
// false, under the lock.
struct Exchange {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  bool abandoned = false;
  HINTERNET request = nullptr;
  HttpAnswer answer;
  DWORD error = 0;
};

// The GET's thread: sends, then reads the status and Location unless the waiting thread has
// given up on it meanwhile.
void SendAndRead(Exchange& exchange) {
  const BOOL sent = HttpSendRequestA(exchange.request, nullptr, 0, nullptr, 0);
  const DWORD error = sent ? 0 : GetLastError();
  std::lock_guard<std::mutex> hold(exchange.lock);
  if (exchange.abandoned) return;
  exchange.done = true;
  exchange.changed.notify_all();
  if (!sent) {
    exchange.error = error;
    return;
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!HttpQueryInfoA(exchange.request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, nullptr)) {
    exchange.error = GetLastError();
    return;
  }
  HttpAnswer& answer = exchange.answer;
  answer.answered = true;
  answer.status = static_cast<int>(status);
  std::vector<char> location(1024);
  DWORD length = static_cast<DWORD>(location.size());
  BOOL ok =
      HttpQueryInfoA(exchange.request, HTTP_QUERY_LOCATION, location.data(), &length, nullptr);
  if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    location.resize(length + 1);
    length = static_cast<DWORD>(location.size());
    ok = HttpQueryInfoA(exchange.request, HTTP_QUERY_LOCATION, location.data(), &length, nullptr);
  }
  if (ok) answer.location.assign(location.data(), length);
}

}  // namespace

HttpAnswer Win32HttpClient::Get(const std::string& url, int timeout_ms) {
  last_failure_ = ProbeResult{};
  HttpAnswer answer;
  HttpUrl parts;
  std::string why;
  std::string user_info;
  const std::string target = RequestTarget(url, user_info);
  bool direct = false;
  if (ParseHttpUrl(url, parts, why) && parts.scheme == "http" && user_info.empty()) {
    InternetHandle session(
        InternetOpenA("Uplinker", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    direct = session.get() && SessionGoesDirect(session.get());
  }
  answer = direct ? DirectGet(parts, target, timeout_ms, phase_, last_failure_)
                  : WinInetGet(url, timeout_ms);
  last_answered_ = answer.answered;
  last_status_ = answer.status;
  if (!answer.answered && last_failure_.reason == Reason::kNone) {
    last_failure_ = {ProbeOutcome::kFailed, answer.error, Reason::kHttpStatus};
  }
  return answer;
}

HttpAnswer Win32HttpClient::WinInetGet(const std::string& url, int timeout_ms) {
  HttpAnswer answer;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const auto fail = [&](ProbeResult failure) {
    last_failure_ = std::move(failure);
    answer.error = last_failure_.detail;
    return answer;
  };
  HttpUrl parts;
  std::string why;
  if (!ParseHttpUrl(url, parts, why)) return fail({ProbeOutcome::kFailed, why});
  std::string user_info;
  const std::string target = RequestTarget(url, user_info);
  const size_t colon = user_info.find(':');
  const std::string user = user_info.substr(0, colon);
  const std::string password = colon == std::string::npos ? "" : user_info.substr(colon + 1);

  // The system's proxy settings, as every other program on the machine uses them.
  InternetHandle session(
      InternetOpenA("Uplinker", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.get()) return fail({ProbeOutcome::kFailed, "WinINet could not start"});
  // Each phase's own bound, besides the deadline kept here: on the connection handle, where
  // every system honours them.
  DWORD timeout = static_cast<DWORD>(timeout_ms);
  InternetSetOptionA(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  const bool https = parts.scheme == "https";
  const INTERNET_PORT port = static_cast<INTERNET_PORT>(
      parts.port ? parts.port : (https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT));
  InternetHandle connection(InternetConnectA(
      session.get(), parts.host.c_str(), port, user.empty() ? nullptr : user.c_str(),
      password.empty() ? nullptr : password.c_str(), INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return fail(WinInetFailure(GetLastError()));
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT}) {
    InternetSetOptionA(connection.get(), option, &timeout, sizeof timeout);
  }
  // No INTERNET_FLAG_NO_AUTH: a proxy's challenge is answered with the user's own log-on,
  // which needs the connection kept. A server's own 401 comes back as its status.
  const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                      INTERNET_FLAG_RELOAD | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                      INTERNET_FLAG_KEEP_CONNECTION | (https ? INTERNET_FLAG_SECURE : 0);
  const char* accept[] = {"*/*", nullptr};
  InternetHandle request(HttpOpenRequestA(connection.get(), "GET", target.c_str(), "HTTP/1.1",
                                          nullptr, accept, flags, 0));
  if (!request.get()) return fail(WinInetFailure(GetLastError()));

  auto exchange = std::make_shared<Exchange>();
  exchange->request = request.get();
  std::thread sending;
  try {
    sending = std::thread([exchange] { SendAndRead(*exchange); });
  } catch (const std::system_error& error) {
    return fail({ProbeOutcome::kFailed, std::string("no thread for the request: ") + error.what()});
  }
  std::unique_lock<std::mutex> hold(exchange->lock);
  if (exchange->changed.wait_until(hold, deadline, [&] { return exchange->done; })) {
    hold.unlock();
    sending.join();
    if (exchange->answer.answered) return exchange->answer;  // the body is never read
    return fail(WinInetFailure(exchange->error));
  }
  // The deadline: the GET is given up. Closing its handles ends it on Windows; a system that
  // lets it run on (Wine ignores the close while a socket call waits) holds the stage until
  // it ends, so that GETs never pile up.
  exchange->abandoned = true;
  hold.unlock();
  request.Close();
  connection.Close();
  session.Close();
  {
    std::optional<JobPhase::LookUp> held;
    if (phase_) held.emplace(*phase_);
    sending.join();
  }
  return fail(TimedOut());
}

std::unique_ptr<HttpClient> NewSystemHttpClient() {
  return std::make_unique<Win32HttpClient>(nullptr);
}
