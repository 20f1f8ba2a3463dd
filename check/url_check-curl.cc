// The HTTP client over libcurl, which is loaded on the first request: a run without
// General/CheckURL never maps it (nor the TLS library behind it).
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "check/url_check.h"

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
};

// The body is of no interest: the first byte of it ends the transfer, the status is known.
size_t RefuseBody(char*, size_t, size_t, void* started) {
  *static_cast<bool*>(started) = true;
  return 0;
}

class CurlClient : public HttpClient {
 public:
  ~CurlClient() override {
    if (handle_) api_.easy_cleanup(handle_);
    // The library stays mapped: unloading TLS libraries at exit is not safe for their
    // atexit handlers.
  }

  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    HttpAnswer answer;
    if (!Load()) return answer;
    api_.easy_reset(handle_);  // keeps the connection cache for a same-host redirect
    bool body_started = false;
    CURL* h = handle_;
    api_.easy_setopt(h, CURLOPT_URL, url.c_str());
    // CURLOPT_NOSIGNAL stays off: the library then keeps a peer's reset from raising
    // SIGPIPE during the transfer. Its resolver is threaded, so it sets no alarms.
    api_.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
    api_.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    api_.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    api_.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    api_.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The system store is the library's built-in default. SSL_CERT_FILE and SSL_CERT_DIR
    // replace it as they do for other programs built on the TLS library.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
      api_.easy_setopt(h, CURLOPT_CAINFO, file);
    }
    if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) {
      api_.easy_setopt(h, CURLOPT_CAPATH, dir);
    }
    api_.easy_setopt(h, CURLOPT_USERAGENT, "Uplinker");
    api_.easy_setopt(h, CURLOPT_WRITEFUNCTION, &RefuseBody);
    api_.easy_setopt(h, CURLOPT_WRITEDATA, &body_started);
    // Proxies: http_proxy, https_proxy, no_proxy from the environment, the library's default.
    const CURLcode rc = api_.easy_perform(h);
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && body_started)) return answer;
    long status = 0;
    if (api_.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
      return answer;
    }
    answer.answered = true;
    answer.status = static_cast<int>(status);
    char* location = nullptr;
    if (api_.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      answer.location = location;  // already absolute
    }
    return answer;
  }

 private:
  bool Load() {
    if (handle_) return true;
    if (tried_) return false;
    tried_ = true;
    void* library = nullptr;
    for (const char* name : kLibraries) {
      library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library) break;
    }
    if (!library) {
      std::fprintf(stderr, "uplinker: cannot load libcurl for General/CheckURL: %s\n", dlerror());
      return false;
    }
    bool complete = true;
    auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(dlsym(library, name));
      complete = complete && entry;
    };
    find(api_.global_init, "curl_global_init");
    find(api_.easy_init, "curl_easy_init");
    find(api_.easy_setopt, "curl_easy_setopt");
    find(api_.easy_perform, "curl_easy_perform");
    find(api_.easy_getinfo, "curl_easy_getinfo");
    find(api_.easy_reset, "curl_easy_reset");
    find(api_.easy_cleanup, "curl_easy_cleanup");
    if (!complete || api_.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      std::fprintf(stderr, "uplinker: the libcurl found cannot be used for General/CheckURL\n");
      return false;
    }
    handle_ = api_.easy_init();
    return handle_ != nullptr;
  }

  CurlApi api_;
  CURL* handle_ = nullptr;
  bool tried_ = false;
};

}  // namespace

std::unique_ptr<HttpClient> NewSystemHttpClient() {
  return std::make_unique<CurlClient>();
}
