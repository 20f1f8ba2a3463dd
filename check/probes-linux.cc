// The probes over the Linux network stack: a netlink route dump for the connected state,
// the routing decision and getifaddrs for the local address, answered from the main loop;
// name look-ups, ICMP echo, TCP connects and the URL check on a lane per stage (one job at
// a time, off the window's thread; check/probe_lane.h).
#include <arpa/inet.h>
#include <errno.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/fd-posix.h"
#include "check/icmp_ping.h"
#include "check/local_address.h"
#include "check/look_up_reason-posix.h"
#include "check/network_facts.h"
#include "check/probe_lane.h"
#include "check/probes.h"
#include "check/server_checks.h"
#include "check/tcp_connect-posix.h"
#include "check/url_check-curl.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel answers a dump at once; the bound only keeps a stuck socket from freezing the
// check timer for good.
constexpr std::chrono::milliseconds kNetlinkTimeout(1000);
// A dump that changed while the kernel wrote it is marked interrupted; it is asked again
// this many times before its answer is taken as it is.
constexpr int kDumpAttempts = 3;

// Closes a descriptor on every path out of a scope.
enum class Collect { kDone, kFailed, kInterrupted };

// One request on a NETLINK_ROUTE socket and the messages it brings back. |on_message| sees
// every message of type |reply_type| that answers the request.
class RouteSocket {
 public:
  RouteSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
  bool ok() const { return fd_.get() >= 0; }

  Collect Request(uint16_t type, uint16_t flags, const void* body, size_t body_size,
                  uint16_t reply_type, const std::function<void(const nlmsghdr&)>& on_message) {
    const uint32_t seq = ++seq_;
    std::vector<char> request(NLMSG_SPACE(body_size), 0);
    auto* header = reinterpret_cast<nlmsghdr*>(request.data());
    header->nlmsg_len = NLMSG_LENGTH(body_size);
    header->nlmsg_type = type;
    header->nlmsg_flags = NLM_F_REQUEST | flags;
    header->nlmsg_seq = seq;
    std::memcpy(NLMSG_DATA(header), body, body_size);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;

    ssize_t sent;
    do {
      sent = sendto(fd_.get(), request.data(), header->nlmsg_len, 0,
                    reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(header->nlmsg_len)) return Collect::kFailed;

    const bool dump = flags & NLM_F_DUMP;
    bool interrupted = false;
    const auto deadline = Clock::now() + kNetlinkTimeout;
    std::vector<char> buffer(32768);
    for (;;) {
      if (!WaitReadable(deadline)) return Collect::kFailed;
      const ssize_t size = Receive(buffer);
      if (size < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        // ENOBUFS: the kernel dropped part of the answer; anything else: the socket is
        // unusable. Either way the answer is incomplete.
        return Collect::kFailed;
      }
      size_t left = static_cast<size_t>(size);
      for (auto* msg = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(msg, left);
           msg = NLMSG_NEXT(msg, left)) {
        // Answers to an earlier request that timed out, or anything not for this one.
        if (msg->nlmsg_seq != seq) continue;
        if (msg->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
        if (msg->nlmsg_type == NLMSG_DONE) {
          return interrupted ? Collect::kInterrupted : Collect::kDone;
        }
        if (msg->nlmsg_type == NLMSG_ERROR) {
          // An error code of 0 acknowledges a request; the dump itself never sends one.
          if (msg->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return Collect::kFailed;
          const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(msg));
          if (err->error != 0) return Collect::kFailed;  // e.g. ENODEV for a vanished link
          if (!dump) return Collect::kDone;
          continue;
        }
        if (msg->nlmsg_type == reply_type) {
          on_message(*msg);
          if (!dump) return Collect::kDone;
        }
      }
    }
  }

 private:
  bool WaitReadable(Clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{fd_.get(), POLLIN, 0};
      const int n = poll(&pfd, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      return true;  // POLLERR too: recvmsg then reports the socket's error
    }
  }

  // One datagram into |buffer|, grown first when the datagram would not fit: a cut-short
  // dump part would lose routes silently.
  ssize_t Receive(std::vector<char>& buffer) {
    sockaddr_nl from{};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t size = recvmsg(fd_.get(), &msg, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
    if (size < 0) return size;
    if (static_cast<size_t>(size) > buffer.size()) buffer.resize(static_cast<size_t>(size));
    iov = {buffer.data(), buffer.size()};
    msg.msg_namelen = sizeof from;
    size = recvmsg(fd_.get(), &msg, MSG_DONTWAIT);
    if (size < 0) return size;
    // Only the kernel speaks for the routing table; other processes can send to our port.
    if (from.nl_pid != 0) return 0;
    return size;
  }

  Fd fd_;
  uint32_t seq_ = 0;
};

// Output interfaces of the main table's unicast default routes that are not link-down.
Collect DefaultRouteInterfaces(RouteSocket& socket, std::set<int>& interfaces) {
  rtmsg body{};
  body.rtm_family = AF_UNSPEC;
  return socket.Request(
      RTM_GETROUTE, NLM_F_DUMP, &body, sizeof body, RTM_NEWROUTE, [&](const nlmsghdr& msg) {
        if (msg.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&msg));
        if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6) return;
        if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
        if (route->rtm_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD | RTM_F_CLONED)) return;
        uint32_t table = route->rtm_table;
        int oif = 0;
        std::vector<int> hops;
        int left = static_cast<int>(RTM_PAYLOAD(&msg));
        for (auto* attr = RTM_RTA(route); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
          const size_t size = RTA_PAYLOAD(attr);
          if (attr->rta_type == RTA_TABLE && size >= sizeof(uint32_t)) {
            std::memcpy(&table, RTA_DATA(attr), sizeof table);  // ids above 255 live only here
          } else if (attr->rta_type == RTA_OIF && size >= sizeof(uint32_t)) {
            uint32_t index;
            std::memcpy(&index, RTA_DATA(attr), sizeof index);
            oif = static_cast<int>(index);
          } else if (attr->rta_type == RTA_MULTIPATH) {
            auto* hop = static_cast<rtnexthop*>(RTA_DATA(attr));
            size_t hops_left = size;
            while (hops_left >= sizeof(rtnexthop) && hop->rtnh_len >= sizeof(rtnexthop) &&
                   hop->rtnh_len <= hops_left) {
              if (!(hop->rtnh_flags & (RTNH_F_LINKDOWN | RTNH_F_DEAD))) {
                hops.push_back(hop->rtnh_ifindex);
              }
              const size_t step = RTNH_ALIGN(hop->rtnh_len);
              if (step >= hops_left) break;
              hops_left -= step;
              hop = reinterpret_cast<rtnexthop*>(reinterpret_cast<char*>(hop) + step);
            }
          }
        }
        if (table != RT_TABLE_MAIN) return;
        if (oif > 0) interfaces.insert(oif);
        for (const int hop : hops) {
          if (hop > 0) interfaces.insert(hop);
        }
      });
}

// True when the interface is up, running (has carrier) and not the loopback device.
bool InterfaceUsable(RouteSocket& socket, int index) {
  ifinfomsg body{};
  body.ifi_family = AF_UNSPEC;
  body.ifi_index = index;
  unsigned flags = 0;
  bool found = false;
  const Collect result =
      socket.Request(RTM_GETLINK, 0, &body, sizeof body, RTM_NEWLINK, [&](const nlmsghdr& msg) {
        if (msg.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
          return;
        }
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(&msg));
        flags = link->ifi_flags;
        found = true;
      });
  if (result != Collect::kDone || !found) return false;
  return (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
}

bool QueryConnected() {
  RouteSocket socket;
  if (!socket.ok()) return false;
  std::set<int> interfaces;
  for (int attempt = 1;; ++attempt) {
    interfaces.clear();
    const Collect result = DefaultRouteInterfaces(socket, interfaces);
    if (result == Collect::kFailed) return false;
    if (result == Collect::kDone || attempt == kDumpAttempts) break;
  }
  for (const int index : interfaces) {
    if (InterfaceUsable(socket, index)) return true;
  }
  return false;
}

std::string DottedText(in_addr address) {
  char text[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &address, text, sizeof text)) return std::string();
  return text;
}

// The source address the routing table picks for a public destination. A connected UDP
// socket sends nothing; connect() only makes the routing decision.
bool DefaultRouteSource(in_addr& source) {
  Fd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(53);
  // 192.0.2.1 (TEST-NET-1) is never a real host, and only the default route leads there.
  target.sin_addr.s_addr = htonl(0xc0000201);
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
  } while (rc < 0 && errno == EINTR);
  // ENETUNREACH: no route; EHOSTUNREACH / EACCES / EINVAL: an unreachable, prohibit or
  // blackhole route. None gives a source address.
  if (rc < 0) return false;
  sockaddr_in local{};
  socklen_t size = sizeof local;
  if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) < 0) return false;
  if (local.sin_family != AF_INET || local.sin_addr.s_addr == htonl(INADDR_ANY)) return false;
  source = local.sin_addr;
  return true;
}

// Without a default route: the first IPv4 address of an interface that is up, running and
// not loopback, in the order the system lists them.
bool FirstInterfaceAddress(in_addr& address) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) < 0) return false;  // ENOMEM, or no netlink socket: nothing to list
  bool found = false;
  for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const unsigned flags = entry->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    found = true;
  }
  freeifaddrs(list);
  return found;
}

// The source address the IPv6 default route would use, the IPv6 twin of DefaultRouteSource.
bool DefaultRouteSource6(in6_addr& source) {
  Fd fd(socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;  // EAFNOSUPPORT: IPv6 is off
  sockaddr_in6 target{};
  target.sin6_family = AF_INET6;
  target.sin6_port = htons(53);
  // 2001:db8::1 (the documentation prefix) is never a real host.
  inet_pton(AF_INET6, "2001:db8::1", &target.sin6_addr);
  int rc;
  do {
    rc = connect(fd.get(), reinterpret_cast<sockaddr*>(&target), sizeof target);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return false;
  sockaddr_in6 local{};
  socklen_t size = sizeof local;
  if (getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &size) < 0) return false;
  if (local.sin6_family != AF_INET6 || !IsGlobalIpv6(local.sin6_addr.s6_addr)) return false;
  source = local.sin6_addr;
  return true;
}

// The global IPv6 addresses of interfaces that are up, running and not loopback, in the
// order the kernel lists them; none that is still being checked for duplicates (it cannot
// be used yet) or was found to be one.
std::vector<in6_addr> GlobalIpv6Addresses() {
  RouteSocket socket;
  std::vector<std::pair<int, in6_addr>> found;
  if (!socket.ok()) return {};
  ifaddrmsg body{};
  body.ifa_family = AF_INET6;
  const Collect result = socket.Request(
      RTM_GETADDR, NLM_F_DUMP, &body, sizeof body, RTM_NEWADDR, [&](const nlmsghdr& msg) {
        if (msg.nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
        const auto* entry = static_cast<const ifaddrmsg*>(NLMSG_DATA(&msg));
        if (entry->ifa_family != AF_INET6) return;
        uint32_t flags = entry->ifa_flags;
        const in6_addr* address = nullptr;
        int left = static_cast<int>(IFA_PAYLOAD(&msg));
        for (auto* attr = IFA_RTA(entry); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
          if (attr->rta_type == IFA_ADDRESS && RTA_PAYLOAD(attr) >= sizeof(in6_addr)) {
            address = static_cast<const in6_addr*>(RTA_DATA(attr));
          } else if (attr->rta_type == IFA_FLAGS && RTA_PAYLOAD(attr) >= sizeof(uint32_t)) {
            std::memcpy(&flags, RTA_DATA(attr), sizeof flags);  // all 32 bits live only here
          }
        }
        if (!address || (flags & (IFA_F_TENTATIVE | IFA_F_DADFAILED))) return;
        if (!IsGlobalIpv6(address->s6_addr)) return;
        in6_addr copy;
        std::memcpy(&copy, address, sizeof copy);
        found.emplace_back(static_cast<int>(entry->ifa_index), copy);
      });
  if (result == Collect::kFailed) return {};
  std::vector<in6_addr> addresses;
  for (const auto& [index, address] : found) {
    if (InterfaceUsable(socket, index)) addresses.push_back(address);
  }
  return addresses;
}

std::string Ipv6Text(const in6_addr& address) {
  char text[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &address, text, sizeof text)) return std::string();
  return text;
}

ProbeResult Verdict(bool passed, std::string detail, Reason reason = Reason::kNone) {
  if (passed) return {ProbeOutcome::kPassed, std::move(detail), Reason::kNone};
  return {ProbeOutcome::kFailed, std::move(detail), reason};
}

// A failure that came when the probe's time was up is a time-out, however the blocking call
// put it: the same answer as the lane's bound gives when it comes first, with |timed_out|
// as its reason.
ProbeResult Within(Clock::time_point deadline, bool passed, std::string detail, Reason reason,
                   Reason timed_out) {
  if (!passed && Clock::now() >= deadline) {
    return {ProbeOutcome::kTimedOut, std::move(detail), timed_out};
  }
  return Verdict(passed, std::move(detail), reason);
}

// The connected state, explained from the network facts when it fails.
ProbeResult Connected() {
  if (QueryConnected()) return Verdict(true, "");
  const Reason reason = ConnectedReason(ReadNetworkFacts());
  return Verdict(false, "no default route through an interface that is up and running", reason);
}

// Why a look-up whose words are |why| failed: the resolver's words map back to its code.
Reason LookUpReasonOfWords(const std::string& why) {
  for (const int rc : {EAI_AGAIN, EAI_NONAME, EAI_FAIL, EAI_NODATA, EAI_SERVICE, EAI_FAMILY,
                       EAI_MEMORY, EAI_ADDRFAMILY}) {
    if (why == gai_strerror(rc)) return LookUpReason(rc);
  }
  return LookUpReason(EAI_FAIL);
}

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

// The blocking halves of the probes. Each runs on a job's thread and owns what it uses.

// The address stage for an IPv6 prefix: the default route's source, then the other global
// addresses; the first that begins with |prefix| is the one the stage compares.
ProbeResult LocalAddress6(const std::string& prefix) {
  in6_addr source{};
  const std::string route_source = DefaultRouteSource6(source) ? Ipv6Text(source) : "";
  std::vector<std::string> global;
  for (const in6_addr& address : GlobalIpv6Addresses()) global.push_back(Ipv6Text(address));
  return Ipv6AddressAnswer(route_source, global, prefix);
}

ProbeResult Resolve(const std::string& host, JobPhase& phase) {
  addrinfo hints{};
  // An address of either family will do: an IPv6-only network has names with AAAA only.
  hints.ai_family = AF_UNSPEC;
  // No AI_ADDRCONFIG: a name must resolve whether or not an address is configured yet.
  hints.ai_socktype = SOCK_DGRAM;  // one entry per address instead of one per socket type
  AddressList result;
  int rc;
  {
    JobPhase::LookUp look_up(phase);
    rc = getaddrinfo(host.c_str(), nullptr, &hints, result.out());
  }
  if (rc == 0 && result.get()) return Verdict(true, "");
  const int error = errno;
  return Verdict(false,
                 rc == EAI_SYSTEM ? strerror(error)
                 : rc != 0        ? gai_strerror(rc)
                                  : "no address",
                 LookUpReason(rc != 0 ? rc : EAI_NODATA));
}

ProbeResult Ping(const std::string& host, Clock::time_point deadline, JobPhase& phase) {
  CIcmpPing ping;
  if (!ping.ready()) return {ProbeOutcome::kNoIcmp, ping.failure(), Reason::kPingNotPermitted};
  CIcmpPing::Destinations destinations;
  std::string why;
  {
    JobPhase::LookUp look_up(phase);
    if (!CIcmpPing::ResolveDestination(host.c_str(), destinations, why)) {
      return Verdict(false, why, LookUpReasonOfWords(why));
    }
  }
  const bool answered = ping.PingAddress(destinations, deadline);
  return Within(deadline, answered, ping.failure(), ping.reason(), Reason::kPingTimeout);
}

Fd Connect(const HostPort& target, Clock::time_point deadline, JobPhase& phase, std::string& why,
           Reason& reason) {
  AddressList addresses;
  {
    JobPhase::LookUp look_up(phase);
    if (!LookUpTcp(target, addresses, why, reason)) return Fd();
  }
  return ConnectAny(addresses.get(), deadline, why, reason);
}

ProbeResult Fetch(const std::string& url, const std::vector<int>& accepted,
                  Clock::time_point deadline, JobPhase& phase) {
  // The URL's connections go the connection stage's way, look-up and staggering included.
  const std::unique_ptr<HttpClient> client =
      NewCurlHttpClient([&phase](const std::string& host, int port, Clock::time_point deadline,
                                 std::string& why, Reason& reason) {
        HostPort target;
        target.host = host;
        target.port = port;
        target.literal6 = host.find(':') != std::string::npos;
        return Connect(target, deadline, phase, why, reason);
      });
  const UrlCheckResult result = CheckUrl(*client, url, &SteadyMs, accepted);
  if (result.passed) return Verdict(true, "");
  if (!result.redirected_to.empty()) {
    ProbeResult redirected(ProbeOutcome::kRedirected, result.redirected_to, Reason::kPortal);
    redirected.page = result.page;
    return redirected;
  }
  ProbeResult failed = Within(deadline, false, result.why, result.reason, Reason::kHttpTimeout);
  failed.page = result.page;
  return failed;
}

class SystemProbes : public NetworkProbes {
 public:
  SystemProbes() {
    // The resolve stage has no bound: it answers when the resolver does.
    lanes_[Stage::kResolve] = std::make_unique<ProbeLane>(host_, 0);
    lanes_[Stage::kPing] = std::make_unique<ProbeLane>(host_, kPingBoundMs, Reason::kPingTimeout);
    lanes_[Stage::kConnect] =
        std::make_unique<ProbeLane>(host_, kConnectBudgetMs, Reason::kTcpTimeout);
    lanes_[Stage::kURL] =
        std::make_unique<ProbeLane>(host_, kUrlCheckBudgetMs, Reason::kHttpTimeout);
  }

  std::unique_ptr<ProbeCall> Start(Stage stage, const std::string& target,
                                   ProbeDone done) override {
    switch (stage) {
      case Stage::kConnected:
        // A route dump and a link query: the kernel answers them at once.
        return quick_.Answer(Connected(), std::move(done));
      case Stage::kAddress: {
        if (WantsIpv6Address(target)) return quick_.Answer(LocalAddress6(target), std::move(done));
        in_addr found{};
        if (!DefaultRouteSource(found) && !FirstInterfaceAddress(found)) {
          return quick_.Answer(
              Verdict(false, "no IPv4 address", ConnectedReason(ReadNetworkFacts())),
              std::move(done));
        }
        return quick_.Answer(Verdict(true, DottedText(found)), std::move(done));
      }
      case Stage::kResolve:
        return lanes_[stage]->Start(
            target, [target](JobPhase& phase) { return Resolve(target, phase); }, std::move(done));
      case Stage::kPing: {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kPingBoundMs);
        return lanes_[stage]->Start(
            target, [target, deadline](JobPhase& phase) { return Ping(target, deadline, phase); },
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
            [parsed, deadline](JobPhase& phase) {
              std::string why;
              Reason reason = Reason::kNone;
              const bool connected = Connect(parsed, deadline, phase, why, reason).valid();
              return Within(deadline, connected, connected ? "" : why, reason, Reason::kTcpTimeout);
            },
            std::move(done));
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
            std::move(done));
      }
      case Stage::kCount:
        break;
    }
    return quick_.Answer(Verdict(false, "no such stage"), std::move(done));
  }

  void SetWantedStatus(const std::string& text) override { targets_.SetWantedStatus(text); }

 private:
  static constexpr int kPingBoundMs = 1000;

  std::shared_ptr<LaneHost> host_ = NewMainLoopLaneHost();
  // Answers known at once: the quick stages, malformed targets.
  ProbeLane quick_{host_, 0};
  // The lane of each stage that blocks, with the stage's bound (none for the others).
  PerStage<std::unique_ptr<ProbeLane>> lanes_;
  TargetChecks targets_;
};

}  // namespace

std::unique_ptr<NetworkProbes> NewSystemProbes() {
  return std::make_unique<SystemProbes>();
}
