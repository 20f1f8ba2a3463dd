#include "check/probe_lane.h"

#include <utility>

// Everything but |phase| belongs to the main thread; the job's thread only reads its own
// copies, marks |phase| and posts its result.
struct ProbeLane::Job {
  std::string target;
  JobPhase phase;
  // The caller's callback until it has run or the call was dropped; cleared on the main
  // thread either way, so nothing of the caller is released on the job's thread.
  ProbeDone done;
  Call* call = nullptr;
};

class ProbeLane::Call : public ProbeCall {
 public:
  explicit Call(std::shared_ptr<Job> job) : job_(std::move(job)) { job_->call = this; }
  ~Call() override {
    job_->call = nullptr;
    job_->done = nullptr;
  }

  void Arm(std::unique_ptr<LaneHost::Timer> timer) { timer_ = std::move(timer); }

  // Hands |result| to the caller, once: the first of the job's result and the time-out wins.
  static void Deliver(Job& job, ProbeResult result) {
    if (!job.done) return;
    ProbeDone done = std::move(job.done);
    job.done = nullptr;
    if (job.call) job.call->timer_.reset();
    done(std::move(result));
  }

 private:
  std::shared_ptr<Job> job_;
  std::unique_ptr<LaneHost::Timer> timer_;
};

ProbeLane::ProbeLane(std::shared_ptr<LaneHost> host, int bound_ms, Reason timed_out)
    : host_(std::move(host)), bound_ms_(bound_ms), timed_out_(timed_out) {}

ProbeLane::~ProbeLane() = default;

std::unique_ptr<ProbeCall> ProbeLane::Start(const std::string& target, BlockingJob job,
                                            ProbeDone done) {
  if (last_ && last_->phase.looking_up()) {
    return Answer({ProbeOutcome::kBusy, "the last look-up of " + last_->target + " has not ended",
                   Reason::kDnsTimeout},
                  std::move(done));
  }
  auto state = std::make_shared<Job>();
  state->target = target;
  state->done = std::move(done);
  auto call = std::make_unique<Call>(state);
  last_ = state;
  if (bound_ms_ > 0) {
    std::weak_ptr<Job> weak = state;
    const int bound = bound_ms_;
    const Reason timed_out = timed_out_;
    call->Arm(host_->After(bound, [weak, bound, timed_out] {
      const std::shared_ptr<Job> job = weak.lock();
      if (!job) return;
      const std::string ms = std::to_string(bound) + " ms";
      const bool looking_up = job->phase.looking_up();
      Call::Deliver(*job,
                    {ProbeOutcome::kTimedOut,
                     looking_up ? "the name look-up of " + job->target + " took longer than " + ms
                                : "no answer within " + ms,
                     looking_up ? Reason::kDnsTimeout : timed_out});
    }));
  }
  std::string why;
  const bool started = host_->RunDetached(
      [state, job = std::move(job), host = host_]() mutable {
        ProbeResult result = job(state->phase);
        host->Post([state, result = std::move(result)]() mutable {
          Call::Deliver(*state, std::move(result));
        });
      },
      why);
  if (!started) {
    host_->Post([state, why]() { Call::Deliver(*state, {ProbeOutcome::kFailed, why}); });
  }
  return call;
}

std::unique_ptr<ProbeCall> ProbeLane::Answer(ProbeResult result, ProbeDone done) {
  auto state = std::make_shared<Job>();
  state->done = std::move(done);
  auto call = std::make_unique<Call>(state);
  host_->Post(
      [state, result = std::move(result)]() mutable { Call::Deliver(*state, std::move(result)); });
  return call;
}
