// The decimal conversion against the C library's, and its round trip with IntToDecimal.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_util.h"
#include "settings/decimal.h"

namespace {

// strtoll with the same white space, sign and digits, clamped to int; it stops at a zero
// byte, as DecimalToInt stops at any non-digit.
int Reference(const std::string& text) {
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(DecimalToInt(text) == Reference(text));

  InputReader input(data, size);
  const int value = static_cast<int>(static_cast<uint32_t>(input.Number(4)));
  const std::string decimal = IntToDecimal(value);
  FUZZ_CHECK(DecimalToInt(decimal) == value);
  const std::string rest = input.Rest();
  // Whatever follows the digits is ignored unless it is more digits.
  if (rest.empty() || rest[0] < '0' || rest[0] > '9') {
    FUZZ_CHECK(DecimalToInt(decimal + rest) == value);
  }
  return 0;
}
