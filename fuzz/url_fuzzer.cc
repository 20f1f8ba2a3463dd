// General/CheckURL and the redirects it meets: the URL parser, the resolution of a Location
// against the URL it came from, and the check's redirect rule over answers taken from the
// input. However the answers go, the check asks at most six times, only the first URL's
// host, and passes only on a 2xx answer.
#include <cstdint>
#include <string>
#include <vector>

#include "check/url_check.h"
#include "fuzz/fuzz_util.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct InputClient : HttpClient {
  InputReader& input;
  std::vector<std::string> requests;
  std::vector<HttpAnswer> answers;
  int64_t now = 0;
  explicit InputClient(InputReader& in) : input(in) {}

  HttpAnswer Get(const std::string& url, int timeout_ms) override {
    FUZZ_CHECK(timeout_ms > 0 && timeout_ms <= kUrlCheckBudgetMs);
    requests.push_back(url);
    HttpAnswer answer;
    const uint8_t kind = input.Byte();
    answer.answered = kind != 0;
    answer.status = static_cast<int>(input.Number(2) % 1000);
    answer.location = input.Until('\n');
    now += input.Byte() * 8;  // the time the request took
    answers.push_back(answer);
    return answer;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const std::string url = input.Until('\n');
  HttpUrl parts;
  std::string why;
  const bool ok = ParseHttpUrl(url, parts, why);
  if (!ok) FUZZ_CHECK(!why.empty());
  if (ok) {
    FUZZ_CHECK(parts.scheme == "http" || parts.scheme == "https");
    FUZZ_CHECK(!parts.host.empty() && parts.port >= 0 && parts.port <= 65535);
    for (const char c : parts.host) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20);
    const std::string reference = input.Until('\n');
    const std::string resolved = ResolveReference(url, reference);
    HttpUrl next;
    std::string next_why;
    // A path, a query or a fragment stays on the host it came from.
    const bool local =
        !reference.empty() && (reference[0] == '?' || reference[0] == '#' ||
                               (reference[0] == '/' && reference.compare(0, 2, "//") != 0));
    if (local && ParseHttpUrl(resolved, next, next_why)) FUZZ_CHECK(SameHost(parts, next));
  }

  InputClient client(input);
  const UrlCheckResult result = CheckUrl(client, url, [&] { return client.now; });
  FUZZ_CHECK(client.requests.size() <= static_cast<size_t>(kMaxRedirects) + 1);
  if (!ok) {
    FUZZ_CHECK(!result.passed && client.requests.empty());
    return 0;
  }
  for (const std::string& requested : client.requests) {
    HttpUrl p;
    std::string w;
    FUZZ_CHECK(ParseHttpUrl(requested, p, w));
    FUZZ_CHECK(Lower(p.host) == Lower(parts.host));
  }
  if (result.passed) {
    FUZZ_CHECK(!client.answers.empty() && client.answers.back().answered);
    FUZZ_CHECK(client.answers.back().status >= 200 && client.answers.back().status <= 299);
    FUZZ_CHECK(result.redirected_to.empty());
  } else {
    FUZZ_CHECK(!result.why.empty());
  }
  if (!result.redirected_to.empty()) {
    FUZZ_CHECK(Lower(result.redirected_to) != Lower(parts.host));
  }
  return 0;
}
