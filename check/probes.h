// The network probes the check sequence calls. Each blocks its caller until it has an answer.
#ifndef UPLINKER_CHECK_PROBES_H_
#define UPLINKER_CHECK_PROBES_H_

#include <memory>
#include <string>

class MessageBoxes;

class NetworkProbes {
 public:
  virtual ~NetworkProbes() = default;
  // True when the system reports a usable connection (a default route through an interface
  // that is up, running and not loopback).
  virtual bool IsConnected() = 0;
  // Stores the local host's IPv4 address as dotted text in |address| and returns true;
  // returns false and leaves |address| alone when there is none. The address is the source
  // the IPv4 default route would use; without one, the first IPv4 address of an interface
  // that is up, running and not loopback.
  virtual bool GetLocalAddress(std::string& address) = 0;
  // True when |host| resolves to an IPv4 address. |host| is passed on unchanged.
  virtual bool CanResolve(const std::string& host) = 0;
  // True when one ICMP echo request to |host| is answered with an echo reply within 1000 ms.
  // Shows "Could not load ICMP.DLL" (caption "Error:", no owner) when no ICMP socket can be
  // opened, and then fails.
  virtual bool CanPing(const std::string& host) = 0;
  // Why the last CanResolve, CanPing, CanConnect or CanFetch failed, in a few words ("Name or
  // service not known", "no reply within 1000 ms", "redirected to portal.example"); empty
  // when there is no reason to give.
  virtual std::string FailureReason() const { return {}; }
  // True when |host_port| ("host:port", "[ipv6]:port") accepts a TCP connection within
  // 1000 ms, look-up included (check/tcp_connect.h). Malformed text fails at once.
  virtual bool CanConnect(const std::string& host_port) = 0;
  // True when a GET of the http(s) |url| ends with a 2xx status within 3000 ms in all,
  // following redirects to the same host only (check/url_check.h). When a redirect to
  // another host failed it, that host is stored in |redirected_to|.
  virtual bool CanFetch(const std::string& url, std::string& redirected_to) = 0;
};

// The probes over the running system's network stack.
std::unique_ptr<NetworkProbes> NewSystemProbes(MessageBoxes& boxes);

#endif  // UPLINKER_CHECK_PROBES_H_
