// One stage's lane for probes that must block (name look-ups above all): each job runs off
// the window's thread, its answer comes back on that thread, and a job stuck in its look-up
// keeps the next one from starting a second look-up. Plain logic over a small host
// interface (threads, posting to the main loop, timers) that the platform implements.
#ifndef UPLINKER_CHECK_PROBE_LANE_H_
#define UPLINKER_CHECK_PROBE_LANE_H_

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "check/probes.h"

// What the platform gives a lane. Post and RunDetached may be called from any thread; the
// rest, and every task and timer they run, belong to the main thread.
class LaneHost {
 public:
  // A timer armed by After: destroying it disarms it (its |fire| never runs afterwards).
  class Timer {
   public:
    virtual ~Timer() = default;
  };

  virtual ~LaneHost() = default;
  // Runs |job| on a thread of its own, which nobody waits for: a job that hangs in the
  // resolver holds only its thread until the resolver gives up. False, with the reason in
  // |why|, when no thread could be started; |job| is then dropped.
  virtual bool RunDetached(std::function<void()> job, std::string& why) = 0;
  // Runs |task| on the main thread from its main loop, later, never inside the call.
  virtual void Post(std::function<void()> task) = 0;
  // Runs |fire| on the main thread from its main loop after |ms| milliseconds.
  virtual std::unique_ptr<Timer> After(int ms, std::function<void()> fire) = 0;
};

// A running job's view of itself, shared with its lane; the job marks its name look-up
// (the one part of a probe with no bound of its own) so that the lane can tell a job that
// hangs in it from one that is about to end by its own deadline.
class JobPhase {
 public:
  // Marks the look-up of |host| for the lifetime of the scope.
  class LookUp {
   public:
    explicit LookUp(JobPhase& phase) : phase_(phase) { phase_.looking_up_.store(true); }
    ~LookUp() { phase_.looking_up_.store(false); }
    LookUp(const LookUp&) = delete;
    LookUp& operator=(const LookUp&) = delete;

   private:
    JobPhase& phase_;
  };

  bool looking_up() const { return looking_up_.load(); }

 private:
  std::atomic<bool> looking_up_{false};
};

// The blocking part of a probe. Runs on its own thread; owns everything it touches (the lane
// and the probes may be gone before it ends). Ends by itself within the lane's bound, its
// look-up aside.
using BlockingJob = std::function<ProbeResult(JobPhase&)>;

class ProbeLane {
 public:
  // |bound_ms| is the whole probe's bound, 0 for none; |timed_out| the reason its answer
  // gives when the bound comes first (dns-timeout when the job was still looking the name
  // up). A kBusy answer gives dns-timeout. Jobs keep |host| for as long as they run, which
  // may be longer than the lane.
  ProbeLane(std::shared_ptr<LaneHost> host, int bound_ms, Reason timed_out = Reason::kNone);
  ~ProbeLane();
  ProbeLane(const ProbeLane&) = delete;
  ProbeLane& operator=(const ProbeLane&) = delete;

  // Starts |job| for |target| (the host it looks up, named in details) and returns at once; |done|
  // runs once on the main thread unless the returned call is destroyed first:
  // - with the job's result, when the job ends within the bound;
  // - with kTimedOut when the bound passes first ("the name look-up of HOST took longer
  //   than 1000 ms" while the job is still looking up, "no answer within 1000 ms"
  //   otherwise); what the job brings later is dropped;
  // - with kBusy, without running |job|, while the lane's previous job is still in its
  //   look-up ("the last look-up of HOST has not ended"). A previous job past its look-up ends by
  //   its own deadline and does not hold the lane.
  std::unique_ptr<ProbeCall> Start(const std::string& target, BlockingJob job, ProbeDone done);

  // Answers |result| on the main thread later, as a job would have (for answers known at
  // once, such as a malformed target).
  std::unique_ptr<ProbeCall> Answer(ProbeResult result, ProbeDone done);

 private:
  struct Job;
  class Call;

  std::shared_ptr<LaneHost> host_;
  const int bound_ms_;
  const Reason timed_out_;
  // The last job started, while it runs; its target names it in kBusy answers.
  std::shared_ptr<Job> last_;
};

// The host over real threads and the GLib default main context (probe_lane-posix.cc).
std::shared_ptr<LaneHost> NewMainLoopLaneHost();

#endif  // UPLINKER_CHECK_PROBE_LANE_H_
