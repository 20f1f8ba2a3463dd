// The configured error page address as the web view gets it: an absolute path becomes a
// file URI that must decode back to the same bytes; anything else is passed on unchanged.
// Whatever it is, the window may show it.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_util.h"
#include "ui/html_dlg.h"

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string uri = ErrorUrlToUri(url);
  // The window never refuses its own error page.
  FUZZ_CHECK(MayNavigate(uri, uri));
  if (url.empty() || url[0] != '/') {
    FUZZ_CHECK(uri == url);
    return 0;
  }
  FUZZ_CHECK(uri.rfind("file://", 0) == 0);
  std::string decoded;
  for (size_t i = 7; i < uri.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(uri[i]);
    // Only printable ASCII other than the few characters a URI gives a meaning to.
    FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '#' && c != '?' && c != '"' && c != ' ');
    if (c != '%') {
      decoded += static_cast<char>(c);
      continue;
    }
    FUZZ_CHECK(i + 2 < uri.size() && Hex(uri[i + 1]) >= 0 && Hex(uri[i + 2]) >= 0);
    decoded += static_cast<char>(Hex(uri[i + 1]) * 16 + Hex(uri[i + 2]));
    i += 2;
  }
  FUZZ_CHECK(decoded == url);
  return 0;
}
