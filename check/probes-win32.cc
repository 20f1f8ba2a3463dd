// The probes over the system's own services: WinInet's connected state, WinSock's resolver,
// the ICMP library, WinSock connects and WinINet requests. Each probe runs in a worker thread
// of its stage's own, so that a look-up that hangs holds up nothing but its stage; results
// come back through a message-only window of the user-interface thread. The process-wide
// WinSock start-up is the application's.
#include <windows.h>
#include <wininet.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "check/icmp_ping.h"
#include "check/main_thread-win32.h"
#include "check/probes-win32.h"
#include "check/server_checks.h"

namespace {

constexpr char kNoIcmpText[] = "Could not load ICMP.DLL";

ProbeResult Outcome(bool passed, std::string detail = std::string()) {
  return ProbeResult{passed ? ProbeOutcome::kPassed : ProbeOutcome::kFailed, std::move(detail)};
}

ProbeResult ConnectedState(const std::string&) {
  DWORD flags = 0;
  const bool connected = InternetGetConnectedState(&flags, 0) != FALSE;
  return Outcome(connected, connected ? "" : "the system reports no connection");
}

// The first address the resolver lists for the local host.
ProbeResult LocalAddress(const std::string&) {
  const hostent* entry = gethostbyname(nullptr);
  if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list || !entry->h_addr_list[0]) {
    return Outcome(false, "no address for the local host");
  }
  in_addr first;
  std::memcpy(&first, entry->h_addr_list[0], sizeof first);
  const char* text = inet_ntoa(first);
  return Outcome(true, text ? text : "");
}

ProbeResult Resolve(const std::string& host) {
  if (gethostbyname(host.c_str()) != nullptr) return Outcome(true);
  return Outcome(false, "not resolved (WinSock error " + std::to_string(WSAGetLastError()) + ")");
}

// The echo object shows nothing: a library that does not load is the sequence's to show.
ProbeResult Echo(const std::string& host) {
  CIcmpPing ping;
  if (!ping.ready()) {
    const bool no_icmp = ping.failure() == kNoIcmpText;
    return ProbeResult{no_icmp ? ProbeOutcome::kNoIcmp : ProbeOutcome::kFailed, ping.failure()};
  }
  const bool passed = ping.Ping(host.c_str());
  return Outcome(passed, passed ? "" : ping.failure());
}

// The stage's bound, look-up included; 0 for none.
struct StageBound {
  Stage stage;
  unsigned ms;
  const char* timed_out;  // the detail of a probe that ran out of time
};

constexpr StageBound kBounds[] = {
    {Stage::kConnected, 0, ""},
    {Stage::kAddress, 0, ""},
    {Stage::kResolve, 0, ""},
    {Stage::kPing, 1000, "no reply within 1000 ms"},
    {Stage::kConnect, static_cast<unsigned>(kConnectBudgetMs), "no connection within 1000 ms"},
    {Stage::kURL, static_cast<unsigned>(kUrlCheckBudgetMs), "no answer within 3000 ms"},
};

constexpr bool BoundsInStageOrder() {
  for (std::size_t i = 0; i < std::size(kBounds); ++i) {
    if (StageIndex(kBounds[i].stage) != i) return false;
  }
  return std::size(kBounds) == kStageCount;
}
static_assert(BoundsInStageOrder(), "one bound for each stage, in Stage order");

// What a stage's worker and the user-interface thread share.
struct Lane {
  BlockingProbe blocking;
  // Set by the user-interface thread when it starts a worker, cleared by the worker once
  // its blocking call has returned.
  std::atomic<bool> running{false};
  // What the running worker works on (user-interface thread only).
  std::string target;
};

class ThreadedProbes : public NetworkProbes {
 public:
  ThreadedProbes(std::unique_ptr<MainThreadQueue> queue, PerStage<BlockingProbe> blocking)
      : hub_(std::make_shared<Hub>(std::move(queue))) {
    for (const StageRow& row : Stages()) {
      hub_->lanes[row.stage] = std::make_shared<Lane>();
      hub_->lanes[row.stage]->blocking = std::move(blocking[row.stage]);
    }
  }

  std::unique_ptr<ProbeCall> Start(Stage stage, const std::string& target,
                                   ProbeDone done) override {
    return hub_->Start(hub_, stage, target, std::move(done));
  }

 private:
  // The calls in flight, on the user-interface thread. Calls reach it through a weak
  // pointer, so that one that outlives the probes finds nothing to drop.
  struct Hub {
    explicit Hub(std::unique_ptr<MainThreadQueue> q) : queue(std::move(q)) {}

    struct Pending {
      ProbeDone done;
      UINT_PTR timer = 0;
    };

    std::unique_ptr<ProbeCall> Start(const std::shared_ptr<Hub>& self, Stage stage,
                                     const std::string& target, ProbeDone done);
    // Delivers |result| to call |id| if it is still out.
    void Finish(unsigned id, ProbeResult result);
    void Drop(unsigned id);

    PerStage<std::shared_ptr<Lane>> lanes;
    std::map<unsigned, Pending> calls;
    unsigned next_id = 1;
    // Last, so that it goes first: nothing it holds runs after that.
    std::unique_ptr<MainThreadQueue> queue;
  };

  class Call : public ProbeCall {
   public:
    Call(std::weak_ptr<Hub> hub, unsigned id) : hub_(std::move(hub)), id_(id) {}
    ~Call() override {
      if (const std::shared_ptr<Hub> hub = hub_.lock()) hub->Drop(id_);
    }

   private:
    std::weak_ptr<Hub> hub_;
    unsigned id_;
  };

  std::shared_ptr<Hub> hub_;
};

std::unique_ptr<ProbeCall> ThreadedProbes::Hub::Start(const std::shared_ptr<Hub>& self, Stage stage,
                                                      const std::string& target, ProbeDone done) {
  const unsigned id = next_id++;
  Pending& pending = calls[id];
  pending.done = std::move(done);
  auto call = std::make_unique<Call>(self, id);
  // Tasks run from the queue, which this object owns: |this| outlives every one of them.
  Hub* hub = this;
  const std::shared_ptr<Lane>& lane = lanes[stage];
  if (lane->running) {
    ProbeResult busy{ProbeOutcome::kBusy, "the last look-up of " + lane->target + " has not ended"};
    queue->Post([hub, id, busy] { hub->Finish(id, busy); });
    return call;
  }
  if (!lane->blocking) {
    ProbeResult none = Outcome(false, "no probe for this stage");
    queue->Post([hub, id, none] { hub->Finish(id, none); });
    return call;
  }
  lane->running = true;
  lane->target = target;
  try {
    std::thread([lane, target, hub, id, poster = queue->poster()] {
      ProbeResult result = lane->blocking(target);
      lane->running = false;
      poster.Post([hub, id, result = std::move(result)] { hub->Finish(id, result); });
    }).detach();
  } catch (const std::system_error& error) {
    lane->running = false;
    ProbeResult failed = Outcome(false, std::string("no thread for the probe: ") + error.what());
    queue->Post([hub, id, failed] { hub->Finish(id, failed); });
    return call;
  }
  const StageBound& bound = kBounds[StageIndex(stage)];
  if (bound.ms > 0) {
    ProbeResult late{ProbeOutcome::kTimedOut, bound.timed_out};
    pending.timer = queue->After(bound.ms, [hub, id, late] { hub->Finish(id, late); });
  }
  return call;
}

void ThreadedProbes::Hub::Finish(unsigned id, ProbeResult result) {
  const auto found = calls.find(id);
  if (found == calls.end()) return;
  if (found->second.timer) queue->Cancel(found->second.timer);
  ProbeDone done = std::move(found->second.done);
  calls.erase(found);
  done(std::move(result));
}

void ThreadedProbes::Hub::Drop(unsigned id) {
  const auto found = calls.find(id);
  if (found == calls.end()) return;
  if (found->second.timer) queue->Cancel(found->second.timer);
  calls.erase(found);
}

}  // namespace

std::unique_ptr<NetworkProbes> NewThreadedProbes(PerStage<BlockingProbe> blocking) {
  std::unique_ptr<MainThreadQueue> queue = MainThreadQueue::Create();
  if (!queue) return nullptr;
  return std::make_unique<ThreadedProbes>(std::move(queue), std::move(blocking));
}

std::unique_ptr<NetworkProbes> NewSystemProbes() {
  PerStage<BlockingProbe> blocking;
  blocking[Stage::kConnected] = &ConnectedState;
  blocking[Stage::kAddress] = &LocalAddress;
  blocking[Stage::kResolve] = &Resolve;
  blocking[Stage::kPing] = &Echo;
  // Each stage's worker has its own; its lane runs one worker at a time.
  blocking[Stage::kConnect] = [servers = std::make_shared<ServerChecks>(
                                   NewTcpConnectProbe(), nullptr)](const std::string& host_port) {
    const bool passed = servers->CanConnect(host_port);
    return Outcome(passed, servers->failure_reason());
  };
  blocking[Stage::kURL] =
      [servers = std::make_shared<ServerChecks>(NewTcpConnectProbe(), NewSystemHttpClient())](
          const std::string& url) {
        std::string redirected_to;
        const bool passed = servers->CanFetch(url, redirected_to);
        if (!redirected_to.empty()) return ProbeResult{ProbeOutcome::kRedirected, redirected_to};
        return Outcome(passed, servers->failure_reason());
      };
  return NewThreadedProbes(std::move(blocking));
}
