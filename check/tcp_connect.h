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

// The probe over the system's sockets, as one blocking call (tcp_connect-win32.cc; POSIX
// runs the same steps as parts, tcp_connect-posix.h).
class TcpConnectProbe {
 public:
  virtual ~TcpConnectProbe() = default;
  // True when one of the addresses of |host_port| accepts a TCP connection within
  // kConnectBudgetMs of the call, the look-up included. The connection is closed at once and
  // nothing is sent. A malformed |host_port| fails at once.
  virtual bool CanConnect(const std::string& host_port) = 0;
};

std::unique_ptr<TcpConnectProbe> NewTcpConnectProbe();

#endif  // UPLINKER_CHECK_TCP_CONNECT_H_
