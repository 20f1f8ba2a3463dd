#include "check/probe_lane.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using std::chrono::seconds;

// Jobs on real threads; posted tasks and timers wait until the test turns the "main loop"
// by hand.
class FakeLaneHost : public LaneHost {
 public:
  // From the test's thread before the host goes: a job's thread may hold the host's last
  // reference, and must not be the one to join itself.
  void JoinAll() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  bool RunDetached(std::function<void()> job, std::string& why) override {
    if (refuse_threads) {
      why = "no thread: at the limit";
      return false;
    }
    ++started;
    threads_.emplace_back(std::move(job));
    return true;
  }

  void Post(std::function<void()> task) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(task));
    posted_cv_.notify_all();
  }

  class FakeTimer : public Timer {
   public:
    FakeTimer(FakeLaneHost& host, int ms, std::function<void()> fire)
        : host_(host), ms(ms), fire(std::move(fire)) {
      host_.timers_.push_back(this);
    }
    ~FakeTimer() override { host_.timers_.remove(this); }
    FakeLaneHost& host_;
    int ms;
    std::function<void()> fire;
  };

  std::unique_ptr<Timer> After(int ms, std::function<void()> fire) override {
    return std::make_unique<FakeTimer>(*this, ms, std::move(fire));
  }

  // Runs what has been posted so far, as the main loop would.
  void RunPosted() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
  }

  // Waits until |count| tasks wait to run (a job's thread posts its result), then runs them.
  void RunPostedOnceThere(size_t count = 1) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ASSERT_TRUE(posted_cv_.wait_for(lock, seconds(30), [&] { return posted_.size() >= count; }))
          << "nothing was posted";
    }
    RunPosted();
  }

  // Fires every armed timer, as if their time had come.
  void FireTimers() {
    std::vector<FakeTimer*> due(timers_.begin(), timers_.end());
    for (FakeTimer* timer : due) {
      std::function<void()> fire = std::move(timer->fire);
      if (fire) fire();
    }
  }

  size_t armed() const { return timers_.size(); }
  size_t pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.size();
  }

  int started = 0;
  bool refuse_threads = false;

 private:
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable posted_cv_;
  std::deque<std::function<void()>> posted_;
  std::list<FakeTimer*> timers_;
};

// A job that stops at a point the test releases: inside its look-up, or after it (where a
// real job waits for a connection by its own deadline).
class GatedJob {
 public:
  explicit GatedJob(bool hang_in_look_up, ProbeResult result = {ProbeOutcome::kPassed, ""})
      : hang_in_look_up_(hang_in_look_up), result_(std::move(result)) {}

  BlockingJob Job() {
    return [this](JobPhase& phase) {
      {
        JobPhase::LookUp look_up(phase);
        if (hang_in_look_up_) Hold();
      }
      if (!hang_in_look_up_) Hold();
      return result_;
    };
  }
  void WaitHeld() {
    ASSERT_EQ(held_.get_future().wait_for(seconds(30)), std::future_status::ready);
  }
  void Release() { release_.set_value(); }

 private:
  void Hold() {
    held_.set_value();
    release_.get_future().wait();
  }

  const bool hang_in_look_up_;
  const ProbeResult result_;
  std::promise<void> held_;
  std::promise<void> release_;
};

struct Answers {
  std::vector<ProbeResult> got;
  ProbeDone Collect() {
    return [this](ProbeResult r) { got.push_back(std::move(r)); };
  }
};

BlockingJob Quick(ProbeResult result) {
  return [result](JobPhase& phase) {
    JobPhase::LookUp look_up(phase);
    return result;
  };
}

class ProbeLaneTest : public ::testing::Test {
 protected:
  ~ProbeLaneTest() override { host_->JoinAll(); }
  std::shared_ptr<FakeLaneHost> host_ = std::make_shared<FakeLaneHost>();
};

TEST_F(ProbeLaneTest, TheJobsResultComesFromTheMainLoopOnceAndDisarmsTheBound) {
  ProbeLane lane(host_, 1000);
  Answers answers;
  auto call = lane.Start("host.test", Quick({ProbeOutcome::kFailed, "Connection refused"}),
                         answers.Collect());
  EXPECT_TRUE(answers.got.empty()) << "answered inside Start";
  EXPECT_EQ(host_->armed(), 1u);
  host_->RunPostedOnceThere();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].outcome, ProbeOutcome::kFailed);
  EXPECT_EQ(answers.got[0].detail, "Connection refused");
  EXPECT_EQ(host_->armed(), 0u);
  host_->FireTimers();
  EXPECT_EQ(answers.got.size(), 1u);
}

TEST_F(ProbeLaneTest, AnAnswerKnownAtOnceIsStillPosted) {
  ProbeLane lane(host_, 1000);
  Answers answers;
  auto call = lane.Answer({ProbeOutcome::kFailed, "no port"}, answers.Collect());
  EXPECT_TRUE(answers.got.empty());
  EXPECT_EQ(host_->started, 0);
  host_->RunPosted();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].detail, "no port");
}

// The resolver hangs: the bound answers on time, the stage answers kBusy without a second
// look-up until the first ends, and the first one's late result is dropped.
TEST_F(ProbeLaneTest, AHangingLookUpTimesOutThenHoldsTheLaneUntilItEnds) {
  ProbeLane lane(host_, 1000);
  GatedJob stuck(/*hang_in_look_up=*/true);
  Answers first;
  auto call = lane.Start("silent.test", stuck.Job(), first.Collect());
  stuck.WaitHeld();
  host_->FireTimers();
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_EQ(first.got[0].outcome, ProbeOutcome::kTimedOut);
  EXPECT_EQ(first.got[0].detail, "the name look-up of silent.test took longer than 1000 ms");
  call.reset();

  for (int tick = 0; tick < 3; ++tick) {
    Answers busy;
    auto again = lane.Start("silent.test", Quick({}), busy.Collect());
    EXPECT_TRUE(busy.got.empty());
    host_->RunPosted();
    ASSERT_EQ(busy.got.size(), 1u);
    EXPECT_EQ(busy.got[0].outcome, ProbeOutcome::kBusy);
    EXPECT_EQ(busy.got[0].detail, "the last look-up of silent.test has not ended");
  }
  EXPECT_EQ(host_->started, 1) << "a second look-up was started";

  stuck.Release();
  host_->RunPostedOnceThere();  // the late result: dropped
  EXPECT_EQ(first.got.size(), 1u);

  Answers next;
  auto fresh = lane.Start("silent.test", Quick({ProbeOutcome::kPassed, ""}), next.Collect());
  host_->RunPostedOnceThere();
  ASSERT_EQ(next.got.size(), 1u);
  EXPECT_TRUE(next.got[0].Passed());
  EXPECT_EQ(host_->started, 2);
}

// Past its look-up a job ends by its own deadline: the lane does not wait for it.
TEST_F(ProbeLaneTest, AJobPastItsLookUpDoesNotHoldTheLane) {
  ProbeLane lane(host_, 1000);
  GatedJob connecting(/*hang_in_look_up=*/false);
  Answers first;
  auto call = lane.Start("slow.test", connecting.Job(), first.Collect());
  connecting.WaitHeld();
  host_->FireTimers();
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_EQ(first.got[0].outcome, ProbeOutcome::kTimedOut);
  EXPECT_EQ(first.got[0].detail, "no answer within 1000 ms");

  Answers second;
  auto next = lane.Start("slow.test", Quick({ProbeOutcome::kPassed, ""}), second.Collect());
  EXPECT_EQ(host_->started, 2);
  connecting.Release();
  host_->RunPostedOnceThere(2);
  ASSERT_EQ(second.got.size(), 1u);
  EXPECT_TRUE(second.got[0].Passed());
  EXPECT_EQ(first.got.size(), 1u);
}

// Destroying the call drops the probe at every point: before the job ends, after its result
// was posted but before the loop ran it, and inside the callback itself.
TEST_F(ProbeLaneTest, ADestroyedCallNeverAnswers) {
  ProbeLane lane(host_, 1000);
  int answered = 0;
  auto count = [&](ProbeResult) { ++answered; };

  GatedJob running(true);
  auto before_end = lane.Start("a.test", running.Job(), count);
  running.WaitHeld();
  before_end.reset();
  EXPECT_EQ(host_->armed(), 0u) << "the bound stays armed for a dropped call";
  running.Release();
  host_->RunPostedOnceThere();

  auto after_post = lane.Start("a.test", Quick({}), count);
  while (host_->pending() == 0) std::this_thread::yield();
  after_post.reset();
  host_->RunPosted();
  EXPECT_EQ(answered, 0);

  std::unique_ptr<ProbeCall> self;
  self = lane.Start("a.test", Quick({ProbeOutcome::kPassed, ""}), [&](ProbeResult r) {
    self.reset();
    EXPECT_TRUE(r.Passed());
    ++answered;
  });
  host_->RunPostedOnceThere();
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(self, nullptr);
}

TEST_F(ProbeLaneTest, UnboundedLaneWaitsForTheResolver) {
  ProbeLane lane(host_, 0);
  GatedJob slow(true, {ProbeOutcome::kFailed, "Name or service not known"});
  Answers answers;
  auto call = lane.Start("late.test", slow.Job(), answers.Collect());
  EXPECT_EQ(host_->armed(), 0u);
  slow.WaitHeld();
  slow.Release();
  host_->RunPostedOnceThere();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].detail, "Name or service not known");
}

TEST_F(ProbeLaneTest, NoThreadFailsTheProbe) {
  ProbeLane lane(host_, 1000);
  host_->refuse_threads = true;
  Answers answers;
  auto call = lane.Start("host.test", Quick({ProbeOutcome::kPassed, ""}), answers.Collect());
  EXPECT_TRUE(answers.got.empty());
  host_->RunPosted();
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_EQ(answers.got[0].outcome, ProbeOutcome::kFailed);
  EXPECT_EQ(answers.got[0].detail, "no thread: at the limit");
}

}  // namespace
