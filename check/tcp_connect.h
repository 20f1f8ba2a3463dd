// General/ConnectHost: a "host:port" text, and the probe that opens one TCP connection to it.
#ifndef UPLINKER_CHECK_TCP_CONNECT_H_
#define UPLINKER_CHECK_TCP_CONNECT_H_

#include <memory>
#include <string>

// The whole attempt, name look-up included, over all of the host's addresses.
constexpr int kConnectBudgetMs = 1000;

struct HostPort {
  std::string host;       // without the brackets of an IPv6 literal
  int port = 0;           // 1 to 65535
  bool literal6 = false;  // the host was written in brackets
};

// Splits "host:port" or "[ipv6]:port". The port is 1 to 65535 in decimal digits; a host with
// a colon must be in brackets. Returns false and says why in |why| when the text is not of
// that form; |out| is then unspecified.
bool ParseHostPort(const std::string& text, HostPort& out, std::string& why);

#endif  // UPLINKER_CHECK_TCP_CONNECT_H_
