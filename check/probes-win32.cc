// The probes over the system's own services: WinInet's connected state, answered from the
// message loop; the local host's address, name look-ups, ICMP echo, TCP connects and the URL
// check on a lane per stage (one job at a time, off the window's thread; check/probe_lane.h).
// The process-wide WinSock start-up is the application's.
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which they need.
#include <iphlpapi.h>
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/adapters-win32.h"
#include "check/icmp_ping.h"
#include "check/local_address.h"
#include "check/network_facts.h"
#include "check/probe_lane.h"
#include "check/probes.h"
#include "check/server_checks.h"
#include "check/tcp_connect-win32.h"
#include "check/url_check-win32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPingBoundMs = 1000;

ProbeResult Verdict(bool passed, std::string detail, Reason reason = Reason::kNone) {
  if (passed) return ProbeResult{ProbeOutcome::kPassed};
  return ProbeResult{ProbeOutcome::kFailed, std::move(detail), reason};
}

// A failure that came when the probe's time was up is a time-out, however the blocking call
// put it: the same answer as the lane's bound gives when it comes first.
ProbeResult Within(Clock::time_point deadline, bool passed, std::string detail) {
  if (!passed && Clock::now() >= deadline) return {ProbeOutcome::kTimedOut, std::move(detail)};
  return Verdict(passed, std::move(detail));
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// A host entry's first IPv4 address; false when it has none.
bool FirstAddress(const hostent* entry, in_addr& address) {
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
    return false;
  }
  std::memcpy(&address, entry->h_addr_list[0], sizeof address);
  return true;
}

// The blocking halves of the probes. Each runs on a job's thread and owns what it uses,
// WinSock's start-up included: a job may outlive the program's own.

// The source address the IPv6 default route would use: a datagram socket connected to a
// documentation address (2001:db8::1, never a real host) sends nothing and names it.
bool DefaultRouteSource6(in6_addr& source) {
  Socket s(socket(AF_INET6, SOCK_DGRAM, IPPROTO_UDP));
  if (!s.valid()) return false;
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(53);
  target.sin6_addr.s6_addr[0] = 0x20;
  target.sin6_addr.s6_addr[1] = 0x01;
  target.sin6_addr.s6_addr[2] = 0x0d;
  target.sin6_addr.s6_addr[3] = 0xb8;
  target.sin6_addr.s6_addr[15] = 1;
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) return false;
  sockaddr_in6 local{};
  int size = sizeof local;
  if (getsockname(s.get(), reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  if (local.sin6_family != AF_INET6 || !IsGlobalIpv6(local.sin6_addr.s6_addr)) return false;
  source = local.sin6_addr;
  return true;
}

// The global IPv6 addresses of adapters that are up and not loopback, in the order the
// system lists them; none still being checked for duplicates or found to be one.
std::vector<in6_addr> GlobalIpv6Addresses() {
  const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER |
                      GAA_FLAG_SKIP_FRIENDLY_NAME;
  const AdapterList adapters(AF_INET6, flags);
  std::vector<in6_addr> addresses;
  for (const IP_ADAPTER_ADDRESSES* adapter = adapters.First(); adapter; adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
      continue;
    }
    for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress; unicast;
         unicast = unicast->Next) {
      const sockaddr* address = unicast->Address.lpSockaddr;
      if (!address || address->sa_family != AF_INET6 ||
          unicast->Address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in6))) {
        continue;
      }
      if (unicast->DadState != IpDadStatePreferred && unicast->DadState != IpDadStateDeprecated) {
        continue;
      }
      const in6_addr& in6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
      if (IsGlobalIpv6(in6.s6_addr)) addresses.push_back(in6);
    }
  }
  return addresses;
}

std::string Ipv6Text(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN] = {};
  in6_addr copy = address;
  if (!inet_ntop(AF_INET6, &copy, text, sizeof text)) return std::string();
  return text;
}

// The address stage for an IPv6 prefix: the default route's source, then the other global
// addresses; the first that begins with |prefix| is the one the stage compares.
ProbeResult LocalAddress6(const std::string& prefix) {
  WinSockUse winsock;
  in6_addr source{};
  const std::string route_source = DefaultRouteSource6(source) ? Ipv6Text(source) : "";
  std::vector<std::string> global;
  for (const in6_addr& address : GlobalIpv6Addresses()) global.push_back(Ipv6Text(address));
  return Ipv6AddressAnswer(route_source, global, prefix);
}

// The first address the resolver lists for the local host: a look-up of the machine's own
// name, which can hang like any other.
ProbeResult LocalAddress(JobPhase& phase) {
  WinSockUse winsock;
  in_addr first{};
  {
    JobPhase::LookUp look_up(phase);
    if (!FirstAddress(gethostbyname(nullptr), first)) {
      return Verdict(false, "no address for the local host");
    }
  }
  const char* text = inet_ntoa(first);
  return ProbeResult{ProbeOutcome::kPassed, text ? text : ""};
}

// A getaddrinfo failure in a few words.
std::string AddressInfoError(int error) {
  if (error == WSAHOST_NOT_FOUND) return "name not known";
  if (error == WSATRY_AGAIN) return "no answer from the name server";
  return "WinSock error " + std::to_string(error);
}

// An address of either family will do: an IPv6-only network has names with AAAA only. No
// AI_ADDRCONFIG: a name must resolve whether or not an address is configured yet.
ProbeResult Resolve(const std::string& host, JobPhase& phase) {
  WinSockUse winsock;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  AddressList found;
  JobPhase::LookUp look_up(phase);
  const int error = getaddrinfo(host.c_str(), nullptr, &hints, found.out());
  if (error == 0 && found.get()) return Verdict(true, "");
  ProbeResult failed = Verdict(false, error ? AddressInfoError(error) : "no address");
  failed.reason = error ? LookUpFailure(error).reason : Reason::kDnsUnknownName;
  return failed;
}

// An IPv6 literal, no look-up.
bool Ipv6Literal(const std::string& text, sockaddr_in6& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  AddressList found;
  if (getaddrinfo(text.c_str(), nullptr, &hints, found.out()) != 0 || !found.get() ||
      found.get()->ai_addrlen < sizeof address) {
    return false;
  }
  std::memcpy(&address, found.get()->ai_addr, sizeof address);
  return true;
}

// The echo object shows nothing: a library that does not load is the sequence's to show.
// The look-up is made here, so that the lane can tell it from the echo's own wait; the
// echo then gets the dotted address, which it takes as it is. An IPv6 literal (bare or in
// brackets) or a name with only IPv6 addresses gets an ICMPv6 echo; a name with both
// families is tried over IPv4 first, then over IPv6 with what is left of the bound.
ProbeResult Echo(const std::string& host, Clock::time_point deadline, JobPhase& phase) {
  CIcmpPing ping;
  if (!ping.ready()) {
    const bool no_icmp = ping.failure() == "Could not load ICMP.DLL";
    return ProbeResult{no_icmp ? ProbeOutcome::kNoIcmp : ProbeOutcome::kFailed, ping.failure()};
  }
  bool has_v4 = false, has_v6 = false;
  in_addr v4{};
  sockaddr_in6 v6{};
  v4.s_addr = inet_addr(host.c_str());
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  // "255.255.255.255" reads as INADDR_NONE and is looked up like a name.
  if (v4.s_addr != INADDR_NONE) {
    has_v4 = true;
  } else if (Ipv6Literal(bracketed ? host.substr(1, host.size() - 2) : host, v6)) {
    has_v6 = true;
  } else if (bracketed) {
    return Verdict(false, "not an IPv6 address in brackets");
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_RAW;
    AddressList found;
    JobPhase::LookUp look_up(phase);
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, found.out());
    if (error != 0) return Verdict(false, AddressInfoError(error));
    for (const addrinfo* entry = found.get(); entry; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && !has_v4 && entry->ai_addrlen >= sizeof(sockaddr_in)) {
        v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        has_v4 = true;
      } else if (entry->ai_family == AF_INET6 && !has_v6 && entry->ai_addrlen >= sizeof v6) {
        std::memcpy(&v6, entry->ai_addr, sizeof v6);
        has_v6 = true;
      }
    }
    if (!has_v4 && !has_v6) return Verdict(false, "no address for the host");
  }
  std::string v4_failure;
  if (has_v4) {
    const char* dotted = inet_ntoa(v4);
    if (dotted && ping.Ping(std::string(dotted).c_str())) return Verdict(true, "");
    v4_failure = ping.failure();
  }
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (!has_v6 || left <= 0) return Within(deadline, false, v4_failure);
  if (ping.Ping6(v6, static_cast<DWORD>(left))) return Verdict(true, "");
  ProbeResult result =
      Within(deadline, false,
             has_v4 ? "IPv4: " + v4_failure + "; IPv6: " + ping.failure() : ping.failure());
  result.reason = ping.reason();
  return result;
}

ProbeResult Connect(const HostPort& target, Clock::time_point deadline, JobPhase& phase) {
  WinSockUse winsock;
  AddressList addresses;
  ProbeResult failure;
  {
    JobPhase::LookUp look_up(phase);
    if (!LookUpTcp(target, addresses, failure)) return failure;
  }
  if (ConnectAny(addresses.get(), deadline, failure).valid()) return Verdict(true, "");
  return failure;
}

ProbeResult Fetch(const std::string& url, const std::vector<int>& accepted,
                  Clock::time_point deadline, JobPhase& phase) {
  Win32HttpClient client(&phase);
  const UrlCheckResult result = CheckUrl(client, url, &SteadyMs, accepted);
  if (result.passed) return Verdict(true, "");
  if (!result.redirected_to.empty()) {
    ProbeResult redirected(ProbeOutcome::kRedirected, result.redirected_to, Reason::kPortal);
    redirected.page = result.page;
    return redirected;
  }
  if (client.last_answered()) {
    // The server's own answer: a 401 is its status like any other; only a proxy's
    // challenge that the system's log-on could not meet is proxy-auth.
    ProbeResult answered(ProbeOutcome::kFailed, result.why,
                         result.reason == Reason::kPortal ? Reason::kPortal
                         : client.last_status() == 407    ? Reason::kProxyAuth
                                                          : Reason::kHttpStatus);
    answered.page = result.page;
    return answered;
  }
  if (client.last_failure().reason != Reason::kNone) return client.last_failure();
  // The check gave up before asking again: its time was up.
  ProbeResult late = Within(deadline, false, result.why);
  late.reason = Reason::kHttpTimeout;
  return late;
}

// Why the system's bare no: the first missing step the adapters show, or none when one of
// them has a link, an address and a gateway (the no then has another cause).
Reason DisconnectedReason() {
  const NetworkFacts facts = ReadNetworkFacts();
  const Reason reason = ConnectedReason(facts);
  return reason == Reason::kNoRoute && !facts.gateways.empty() ? Reason::kNone : reason;
}

// The reason a lane's own time-out gives for |stage|: it names no stage itself.
ProbeDone WithTimeOutReason(Stage stage, ProbeDone done) {
  return [stage, done = std::move(done)](ProbeResult result) {
    if (result.outcome == ProbeOutcome::kTimedOut && result.reason == Reason::kNone) {
      const bool looking_up = result.detail.find("look-up") != std::string::npos;
      if (looking_up) {
        result.reason = Reason::kDnsTimeout;
      } else if (stage == Stage::kConnect) {
        result.reason = Reason::kTcpTimeout;
      } else if (stage == Stage::kURL) {
        result.reason = Reason::kHttpTimeout;
      }
    }
    done(std::move(result));
  };
}

class SystemProbes : public NetworkProbes {
 public:
  explicit SystemProbes(std::shared_ptr<LaneHost> host) : host_(std::move(host)) {
    // The address and resolve stages have no bound: they answer when the resolver does.
    lanes_[Stage::kAddress] = std::make_unique<ProbeLane>(host_, 0);
    lanes_[Stage::kResolve] = std::make_unique<ProbeLane>(host_, 0);
    lanes_[Stage::kPing] = std::make_unique<ProbeLane>(host_, kPingBoundMs);
    lanes_[Stage::kConnect] = std::make_unique<ProbeLane>(host_, kConnectBudgetMs);
    lanes_[Stage::kURL] = std::make_unique<ProbeLane>(host_, kUrlCheckBudgetMs);
  }

  std::unique_ptr<ProbeCall> Start(Stage stage, const std::string& target,
                                   ProbeDone done) override {
    switch (stage) {
      case Stage::kConnected: {
        // WinInet answers from what the system knows of its interfaces, at once; its no is
        // explained from the interfaces themselves.
        DWORD flags = 0;
        if (InternetGetConnectedState(&flags, 0))
          return quick_.Answer(Verdict(true, ""), std::move(done));
        return quick_.Answer(
            {ProbeOutcome::kFailed, "the system reports no connection", DisconnectedReason()},
            std::move(done));
      }
      case Stage::kAddress:
        return lanes_[stage]->Start(
            "the local host",
            [target](JobPhase& phase) {
              return WantsIpv6Address(target) ? LocalAddress6(target) : LocalAddress(phase);
            },
            std::move(done));
      case Stage::kResolve:
        return lanes_[stage]->Start(
            target, [target](JobPhase& phase) { return Resolve(target, phase); }, std::move(done));
      case Stage::kPing: {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kPingBoundMs);
        return lanes_[stage]->Start(
            target, [target, deadline](JobPhase& phase) { return Echo(target, deadline, phase); },
            std::move(done));
      }
      case Stage::kConnect: {
        HostPort parsed;
        std::string why;
        if (!targets_.ConnectTarget(target, parsed, why)) {
          return quick_.Answer(Verdict(false, why), std::move(done));
        }
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kConnectBudgetMs);
        return lanes_[stage]->Start(
            parsed.host,
            [parsed, deadline](JobPhase& phase) { return Connect(parsed, deadline, phase); },
            WithTimeOutReason(stage, std::move(done)));
      }
      case Stage::kURL: {
        HttpUrl parsed;
        std::string why;
        Reason reason = Reason::kNone;
        if (!targets_.UrlTarget(target, parsed, why, reason)) {
          return quick_.Answer(Verdict(false, why, reason), std::move(done));
        }
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(kUrlCheckBudgetMs);
        return lanes_[stage]->Start(
            parsed.host,
            [target, deadline, accepted = targets_.accepted()](JobPhase& phase) {
              return Fetch(target, accepted, deadline, phase);
            },
            WithTimeOutReason(stage, std::move(done)));
      }
      case Stage::kCount:
        break;
    }
    return quick_.Answer(Verdict(false, "no such stage"), std::move(done));
  }

  void SetWantedStatus(const std::string& text) override { targets_.SetWantedStatus(text); }

 private:
  std::shared_ptr<LaneHost> host_;
  // Answers known at once: the connected state, malformed targets.
  ProbeLane quick_{host_, 0};
  // The lane of each stage that blocks, with the stage's bound (none for the others).
  PerStage<std::unique_ptr<ProbeLane>> lanes_;
  TargetChecks targets_;
};

}  // namespace

std::unique_ptr<NetworkProbes> NewSystemProbes() {
  // The lanes answer through a window of this thread, which its message loop serves.
  std::shared_ptr<LaneHost> host = NewMainLoopLaneHost();
  if (!host) return nullptr;
  return std::make_unique<SystemProbes>(std::move(host));
}
