// The hex form in which the launch probes write text fields, so that any byte survives the
// report; "-" stands for the empty text.
#ifndef UPLINKER_TESTS_PROBE_HEX_H_
#define UPLINKER_TESTS_PROBE_HEX_H_

#include <string>

inline std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out.empty() ? "-" : out;
}

#endif  // UPLINKER_TESTS_PROBE_HEX_H_
