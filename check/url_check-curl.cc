// The HTTP client over libcurl, which is loaded on the first request: a run without
// General/CheckURL never maps it (nor the TLS library behind it).
#include "check/url_check-curl.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <errno.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "base/quiet_write-posix.h"

namespace {

// The library's ABI has kept this name since 2006; the GnuTLS build has the same ABI.
const char* const kLibraries[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};

// The few entry points used, looked up by name.
struct CurlApi {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_reset) easy_reset = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// The local clock, for a certificate that is not valid at it: a kiosk without a battery
// clock starts in 1970 or wherever it was switched off.
std::string LocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[64] = "";
  if (gmtime_r(&now, &utc)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return std::string("local clock ") + text;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Why a transfer that ended with |rc| failed, from the library's code and its words
// (|words|, the error buffer), the status of a proxy's CONNECT (|connect_code|) and the
// system's error of the last connection (|os_error|).
Reason TransferReason(CURLcode rc, const std::string& words, long connect_code, long os_error) {
  if (connect_code == 407) return Reason::kProxyAuth;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return Reason::kHttpTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Reason::kDnsFailure;
    case CURLE_COULDNT_CONNECT:
      return os_error == ECONNREFUSED ? Reason::kTcpRefused : Reason::kTcpUnreachable;
    case CURLE_PEER_FAILED_VERIFICATION:
      // The TLS libraries word a certificate outside its validity this way (OpenSSL:
      // "certificate has expired", "certificate is not yet valid"; GnuTLS: "expired",
      // "not activated").
      if (Contains(words, "expired") || Contains(words, "not yet valid") ||
          Contains(words, "not activated")) {
        return Reason::kTlsClock;
      }
      return Reason::kTlsUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_USE_SSL_FAILED:
      return Reason::kTlsFailure;
    default:
      return Reason::kHttpStatus;
  }
}

// The library, loaded and initialised once for the process (the first GET of any thread);
// null when it cannot be used. It stays mapped: unloading TLS libraries at exit is not safe
// for their atexit handlers.
const CurlApi* Library() {
  static std::once_flag once;
  static CurlApi api;
  static bool usable = false;
  std::call_once(once, [] {
    void* library = nullptr;
    for (const char* name : kLibraries) {
      library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library) break;
    }
    if (!library) {
      ErrorLine(std::string("uplinker: cannot load libcurl for General/CheckURL: ") + dlerror());
      return;
    }
    bool complete = true;
    auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
      complete = complete && entry;
    };
    find(api.global_init, "curl_global_init");
    find(api.easy_init, "curl_easy_init");
    find(api.easy_setopt, "curl_easy_setopt");
    find(api.easy_perform, "curl_easy_perform");
    find(api.easy_getinfo, "curl_easy_getinfo");
    find(api.easy_reset, "curl_easy_reset");
    find(api.easy_cleanup, "curl_easy_cleanup");
    find(api.easy_strerror, "curl_easy_strerror");
    find(api.slist_append, "curl_slist_append");
    find(api.slist_free_all, "curl_slist_free_all");
    // A GET may still run on its thread when the process exits; the TLS library's exit
    // handler would free what that thread uses. OpenSSL 3 can be told to register none
    // (the process's end frees everything anyway); other TLS libraries are left as they are.
    using InitCrypto = int (*)(uint64_t, const void*);
    constexpr uint64_t kNoAtExit = 0x00080000;  // OPENSSL_INIT_NO_ATEXIT
    if (auto init = reinterpret_cast<InitCrypto>(dlsym(library, "OPENSSL_init_crypto"))) {
      init(kNoAtExit, nullptr);
    }
    if (!complete || api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      ErrorLine("uplinker: the libcurl found cannot be used for General/CheckURL");
      return;
    }
    usable = true;
  });
  return usable ? &api : nullptr;
}

// The body is of no interest: the first byte of it ends the transfer, the status is known.
size_t RefuseBody(char*, size_t, size_t, void* started) {
  *static_cast<bool*>(started) = true;
  return 0;
}

// The socket we connected, handed to the library in place of one it would open.
curl_socket_t OpenConnected(void* connected, curlsocktype purpose, curl_sockaddr*) {
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const int fd = static_cast<Fd*>(connected)->release();  // the library closes it now
  return fd >= 0 ? fd : CURL_SOCKET_BAD;                  // a second socket: none
}

int AlreadyConnected(void*, curl_socket_t, curlsocktype) {
  return CURL_SOCKOPT_ALREADY_CONNECTED;
}

// Whether the library would go through a proxy for |scheme| (it reads the same variables,
// and ignores HTTP_PROXY in capitals as we do). A no_proxy match only means the library
// then connects by itself.
bool ProxyNamed(const std::string& scheme) {
  const std::string lower = scheme + "_proxy";
  std::string upper;
  for (const char c : lower) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (const std::string& name : {lower, scheme == "http" ? std::string() : upper,
                                  std::string("all_proxy"), std::string("ALL_PROXY")}) {
    if (name.empty()) continue;
    const char* value = std::getenv(name.c_str());
    if (value && *value) return true;
  }
  return false;
}

// The numeric address |fd| is connected to, as CURLOPT_RESOLVE writes it.
std::string PeerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) < 0) return std::string();
  char text[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), size, text, sizeof text, nullptr, 0,
                  NI_NUMERICHOST) != 0) {
    return std::string();
  }
  return peer.ss_family == AF_INET6 ? "[" + std::string(text) + "]" : std::string(text);
}

bool IsAddressLiteral(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

class CurlClient : public HttpClient {
 public:
  explicit CurlClient(HttpConnector connect) : connect_(std::move(connect)) {}
  ~CurlClient() override {
    if (handle_) api_->easy_cleanup(handle_);
  }

  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    HttpAnswer answer;
    if (!Load()) {
      answer.error = "libcurl cannot be used";
      return answer;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const CurlApi& api = *api_;
    api.easy_reset(handle_);
    CURL* h = handle_;
    bool body_started = false;
    Fd connected;
    curl_slist* resolve = nullptr;
    HttpUrl parts;
    std::string why;
    if (connect_ && ParseHttpUrl(url, parts, why) && !ProxyNamed(parts.scheme)) {
      const int port = parts.port ? parts.port : parts.scheme == "https" ? 443 : 80;
      connected = connect_(parts.host, port, deadline, why, answer.reason);
      if (!connected.valid()) {
        answer.error = why;
        return answer;
      }
      // The library looks a name up before it asks for a socket: tell it the address we
      // are connected to, so that it never asks the resolver itself.
      const std::string address = PeerAddress(connected.get());
      if (!IsAddressLiteral(parts.host) && !address.empty()) {
        const std::string entry = parts.host + ":" + std::to_string(port) + ":" + address;
        resolve = api.slist_append(nullptr, entry.c_str());
        api.easy_setopt(h, CURLOPT_RESOLVE, resolve);
      }
      api.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OpenConnected);
      api.easy_setopt(h, CURLOPT_OPENSOCKETDATA, &connected);
      api.easy_setopt(h, CURLOPT_SOCKOPTFUNCTION, &AlreadyConnected);
      // Every GET on a connection of its own: one the library kept would not be ours.
      api.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
      api.easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    api.easy_setopt(h, CURLOPT_URL, url.c_str());
    // The threads that run GETs take no signals, so a peer's reset cannot raise SIGPIPE:
    // the library need not change the process's SIGPIPE action around each transfer,
    // which would race with a transfer on another thread. Its resolver is threaded and
    // sets no alarms either way.
    api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left > 1 ? left : 1));
    api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system store is the library's built-in default. SSL_CERT_FILE and SSL_CERT_DIR
    // replace it as they do for other programs built on the TLS library.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
      api.easy_setopt(h, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
      api.easy_setopt(h, CURLOPT_CAPATH, dir);
    }
    api.easy_setopt(h, CURLOPT_USERAGENT, "Uplinker");
    api.easy_setopt(h, CURLOPT_WRITEFUNCTION, &RefuseBody);
    api.easy_setopt(h, CURLOPT_WRITEDATA, &body_started);
    char words[CURL_ERROR_SIZE] = "";
    api.easy_setopt(h, CURLOPT_ERRORBUFFER, words);
    // Proxies: http_proxy, https_proxy, no_proxy from the environment, the library's default.
    const CURLcode rc = api.easy_perform(h);
    if (resolve) api.slist_free_all(resolve);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body_started)) {
      answer.error = words[0] ? words : api.easy_strerror(rc);
      long connect_code = 0;
      long os_error = 0;
      api.easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_code);
      api.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_error);
      answer.reason = TransferReason(rc, answer.error, connect_code, os_error);
      if (answer.reason == Reason::kTlsClock) answer.error += "; " + LocalClock();
      if (answer.reason == Reason::kProxyAuth) answer.error = "status 407 from the proxy";
      return answer;
    }
    long status = 0;
    if (api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
      answer.error = "no status line";
      answer.reason = Reason::kHttpStatus;
      return answer;
    }
    answer.answered = true;
    answer.status = static_cast<int>(status);
    char* location = nullptr;
    if (api.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      answer.location = location;  // already absolute
    }
    return answer;
  }

 private:
  bool Load() {
    if (handle_) return true;
    api_ = Library();
    if (api_) handle_ = api_->easy_init();
    return handle_ != nullptr;
  }

  HttpConnector connect_;
  const CurlApi* api_ = nullptr;
  CURL* handle_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> NewCurlHttpClient(HttpConnector connect) {
  return std::make_unique<CurlClient>(std::move(connect));
}

std::unique_ptr<HttpClient> NewSystemHttpClient() {
  return NewCurlHttpClient(nullptr);
}
