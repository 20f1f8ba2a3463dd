// The network probes the check sequence starts. A probe never blocks its caller: it is
// started, and its result comes back later on the window's thread as a value.
#ifndef UPLINKER_CHECK_PROBES_H_
#define UPLINKER_CHECK_PROBES_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "check/reasons.h"
#include "check/stages.h"

class MessageBoxes;

// How a probe ended. More codes come with the reasons a failing probe gives; the sequence
// treats every code but kPassed as a failure of the stage for this tick.
enum class ProbeOutcome {
  kPassed,
  // The probe got its answer and it was no: no default route, name not known, connection
  // refused, an ICMP error, an HTTP status outside 2xx. The detail says which.
  kFailed,
  // No answer within the probe's bound (ping 1 s, connect 1 s, URL 3 s, each including its
  // own name look-up).
  kTimedOut,
  // The stage's previous look-up is still running (the resolver is slow to give up); no
  // second one was started. Answered at once.
  kBusy,
  // CheckURL was redirected to another host: the detail is that host.
  kRedirected,
  // No ICMP socket could be opened at all; the sequence shows "Could not load ICMP.DLL".
  kNoIcmp,
};

struct ProbeResult {
  ProbeResult() = default;
  ProbeResult(ProbeOutcome outcome_, std::string detail_ = std::string(),
              Reason reason_ = Reason::kNone)
      : outcome(outcome_), detail(std::move(detail_)), reason(reason_) {}

  ProbeOutcome outcome = ProbeOutcome::kFailed;
  // A few words on why it failed ("Name or service not known", "no reply within 1000 ms"),
  // the other host for kRedirected, the local address for a passing address probe; may be
  // empty.
  std::string detail;
  // Why a failing probe failed (check/reasons.h); kNone when it passed or cannot say.
  Reason reason = Reason::kNone;
  // For a web login met by the URL check (Reason::kPortal): the page to log in on, the
  // redirect's target or, for a portal that answers in place, the check URL; may be empty.
  std::string page;

  bool Passed() const { return outcome == ProbeOutcome::kPassed; }
};

// A probe in flight. Destroying it drops the probe: its |done| never runs afterwards, and
// whatever it still holds is released or left to end by itself without delaying anyone.
class ProbeCall {
 public:
  virtual ~ProbeCall() = default;
};

using ProbeDone = std::function<void(ProbeResult)>;

class NetworkProbes {
 public:
  virtual ~NetworkProbes() = default;
  // Starts the probe of |stage| for |target| (the stage's setting, passed on unchanged; empty
  // for the connected state) and returns at once. |done| runs exactly once, later, on the
  // window's thread from its main loop (never from inside Start), unless the returned call
  // is destroyed first. At most one probe of a stage is started at a time by the sequence;
  // a probe whose look-up outlived its bound answers kBusy at once until that look-up ends,
  // so that hanging look-ups never pile up. What each stage asks:
  // - kConnected: a usable connection (a default route through an interface that is up,
  //   running and not loopback).
  // - kAddress: the local host's IPv4 address, as dotted text in the detail (kPassed), or
  //   kFailed when there is none. The address is the source the IPv4 default route would
  //   use; without one, the first IPv4 address of an interface that is up, running and not
  //   loopback. The sequence compares it with the prefix. A |target| (the prefix) that
  //   holds a ':' asks for a global IPv6 address instead (check/local_address.h): the first
  //   that begins with the prefix, of the IPv6 default route's source and then the others;
  //   the first of them when none does.
  // - kResolve: |target| resolves to an address of either family. No bound: as long as the
  //   resolver takes.
  // - kPing: one ICMP echo request answered with an echo reply within 1000 ms, look-up
  //   included; kNoIcmp when no ICMP socket can be opened. An IPv6 literal (bare or in
  //   brackets) or a name with only IPv6 addresses gets an ICMPv6 echo; a name with both
  //   families is tried over IPv4 first, then over IPv6 in what is left of the bound.
  // - kConnect: "host:port" or "[ipv6]:port" accepts a TCP connection within 1000 ms, look-up
  //   included (check/tcp_connect.h); malformed text fails at once.
  // - kURL: a GET of the http(s) URL ends with a 2xx status (or one that SetWantedStatus
  //   named) within 3000 ms in all, look-up included, following redirects to the same host
  //   only (check/url_check.h); kRedirected when a redirect to another host failed it.
  // Every failing answer names its reason (check/reasons.h) where the probe can tell it.
  virtual std::unique_ptr<ProbeCall> Start(Stage stage, const std::string& target,
                                           ProbeDone done) = 0;
  // General/CheckURLStatus for the URL probes started from now on: the statuses a GET must
  // end with ("204", "200,204"); empty, any 2xx. Text that is no such list makes every URL
  // probe fail at once, saying why.
  virtual void SetWantedStatus(const std::string& /*text*/) {}
};

// The probes over the running system's network stack.
std::unique_ptr<NetworkProbes> NewSystemProbes();

#endif  // UPLINKER_CHECK_PROBES_H_
