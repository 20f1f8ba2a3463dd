// General/ConnectHost: whatever the text, the parser either refuses it with a reason or
// gives a host and a port that write back to the same text (leading zeros of the port aside).
#include <cstdint>
#include <string>

#include "check/tcp_connect.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  HostPort out;
  std::string why;
  if (!ParseHostPort(text, out, why)) {
    FUZZ_CHECK(!why.empty());
    return 0;
  }
  FUZZ_CHECK(!out.host.empty());
  FUZZ_CHECK(out.port >= 1 && out.port <= 65535);
  FUZZ_CHECK(out.literal6 == (text[0] == '['));
  FUZZ_CHECK(out.literal6 || out.host.find(':') == std::string::npos);
  const std::string host = out.literal6 ? "[" + out.host + "]" : out.host;
  FUZZ_CHECK(text.compare(0, host.size() + 1, host + ":") == 0);
  const std::string port = text.substr(host.size() + 1);
  FUZZ_CHECK(port.find_first_not_of('0') != std::string::npos);
  FUZZ_CHECK(port.substr(port.find_first_not_of('0')) == std::to_string(out.port));
  return 0;
}
