// Network probes for tests: every probe started is recorded and stays out until the test
// answers it, so that a test can look at what happens while a probe is out, answer late, or
// answer everything at once as quick probes would. Never answers from inside Start.
#ifndef UPLINKER_CHECK_FAKE_PROBES_H_
#define UPLINKER_CHECK_FAKE_PROBES_H_

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/probes.h"

class FakeProbes : public NetworkProbes {
 public:
  struct Started {
    Stage stage;
    std::string target;
  };

  std::unique_ptr<ProbeCall> Start(Stage stage, const std::string& target,
                                   ProbeDone done) override {
    started.push_back({stage, target});
    auto slot = std::make_shared<Slot>(Slot{stage, target, std::move(done)});
    out_.push_back(slot);
    if (on_start) on_start(stage, target);
    return std::make_unique<Call>(this, slot);
  }

  // How many probes are out: started, neither answered nor dropped.
  size_t out() const { return out_.size(); }
  bool Out(Stage stage) const {
    return std::any_of(out_.begin(), out_.end(),
                       [stage](const std::shared_ptr<Slot>& slot) { return slot->stage == stage; });
  }
  // How many calls the sequence dropped while their probe was out.
  int dropped() const { return static_cast<int>(dropped_.size()); }
  // Answers the oldest dropped call of |stage| after all, as a probe that missed its drop
  // would: what the caller does with an answer it no longer waits for. False when none is.
  bool AnswerDropped(Stage stage, ProbeResult result) {
    for (auto it = dropped_.begin(); it != dropped_.end(); ++it) {
      if ((*it)->stage != stage || !(*it)->done) continue;
      ProbeDone done = std::move((*it)->done);
      (*it)->done = nullptr;
      done(std::move(result));
      return true;
    }
    return false;
  }

  // Answers the oldest probe out for |stage| with |result|; false when none is out.
  bool Answer(Stage stage, ProbeResult result) {
    for (auto it = out_.begin(); it != out_.end(); ++it) {
      if ((*it)->stage != stage) continue;
      std::shared_ptr<Slot> slot = *it;
      out_.erase(it);
      ProbeDone done = std::move(slot->done);
      slot->done = nullptr;
      done(std::move(result));
      return true;
    }
    return false;
  }
  bool Answer(Stage stage, ProbeOutcome outcome, std::string detail = std::string()) {
    return Answer(stage, ProbeResult{outcome, std::move(detail)});
  }

  // What Drain answers each probe: |answer| when set, else a pass (with "10.1.2.3" as the
  // local address).
  std::function<ProbeResult(Stage, const std::string& target)> answer;

  // Answers every probe out, and those started meanwhile, until none is out, as probes that
  // answer at once would. Bounded, so that a sequence that starts probes for ever fails its
  // test instead of hanging it.
  void Drain() {
    for (int i = 0; i < 10000 && !out_.empty(); ++i) {
      const Stage stage = out_.front()->stage;
      const std::string target = out_.front()->target;
      Answer(stage, answer ? answer(stage, target)
                           : ProbeResult{ProbeOutcome::kPassed,
                                         stage == Stage::kAddress ? "10.1.2.3" : ""});
    }
  }

  // Every probe started, in order.
  std::vector<Started> started;
  // Runs as each probe starts, after it has been recorded.
  std::function<void(Stage, const std::string& target)> on_start;

 private:
  struct Slot {
    Stage stage;
    std::string target;
    ProbeDone done;
  };
  class Call : public ProbeCall {
   public:
    Call(FakeProbes* probes, std::shared_ptr<Slot> slot)
        : probes_(probes), slot_(std::move(slot)) {}
    ~Call() override {
      auto& out = probes_->out_;
      auto it = std::find(out.begin(), out.end(), slot_);
      if (it != out.end()) {
        out.erase(it);
        probes_->dropped_.push_back(slot_);
      }
    }

   private:
    FakeProbes* probes_;
    std::shared_ptr<Slot> slot_;
  };

  std::vector<std::shared_ptr<Slot>> out_;
  std::vector<std::shared_ptr<Slot>> dropped_;
};

#endif  // UPLINKER_CHECK_FAKE_PROBES_H_
