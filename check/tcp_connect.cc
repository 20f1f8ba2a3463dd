/*
 * Splits a host:port text at its last colon, checks the host and its brackets before the port's
 * digits and range, and fills host and port only once both have passed.
 */
#include "check/tcp_connect.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool ParseHostPort(const std::string& text, HostPort& out, std::string& why) {
  const size_t colon = text.rfind(':');
  // The npos test comes first, so front() and back() never run on an empty text. In "[fd00::1]"
  // the last colon belongs to the address, so there is no port to split off.
  if (colon == std::string::npos || (text.front() == '[' && text.back() == ']')) {
    why = "no port: expected host:port";
    return false;
  }
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  out.literal6 = false;
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') {
      why = "an address in brackets must be closed and not empty";
      return false;
    }
    host = host.substr(1, host.size() - 2);
    if (host.find_first_of("[]") != std::string::npos) {
      why = "brackets inside an address in brackets";
      return false;
    }
    out.literal6 = true;
  } else if (host.find_first_of(":[]") != std::string::npos) {
    why = "an IPv6 address needs brackets: [address]:port";
    return false;
  }
  if (host.empty()) {
    why = "no host before the port";
    return false;
  }
  if (port.empty()) {
    why = "no port after the colon";
    return false;
  }
  long value = 0;
  for (const char c : port) {
    if (!IsDigit(c)) {
      why = "the port is not a decimal number";
      return false;
    }
    value = value * 10 + (c - '0');
    // Stopping here keeps the value at 655359 or less, so a long run of digits cannot overflow it.
    if (value > 65535) break;
  }
  if (value < 1 || value > 65535) {
    why = "the port is out of range (1 to 65535)";
    return false;
  }
  out.host = host;
  out.port = static_cast<int>(value);
  return true;
}
