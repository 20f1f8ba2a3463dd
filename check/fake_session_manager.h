// A session manager for tests: it records every call and holds its reply until the test
// answers it, so that a test can look at what happens while a call is still out. Answers
// follow the public fields as they are when the test answers, not when the call was made.
#ifndef UPLINKER_CHECK_FAKE_SESSION_MANAGER_H_
#define UPLINKER_CHECK_FAKE_SESSION_MANAGER_H_

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "check/session_manager.h"

class FakeSessionManager : public SessionManager {
 public:
  void Prepare() override { ++prepared; }
  void QueryPermission(PowerAction action,
                       std::function<void(bool reached, std::string answer)> done) override {
    calls.push_back(action == PowerAction::kReboot ? "CanReboot" : "CanPowerOff");
    out_.push_back([this, done = std::move(done)] {
      if (reachable) {
        done(true, permission);
      } else {
        done(false, std::string());
      }
    });
  }
  void Request(PowerAction action, std::function<void(bool accepted)> done) override {
    calls.push_back(action == PowerAction::kReboot ? "Reboot" : "PowerOff");
    out_.push_back([this, done = std::move(done)] { done(reachable && accept); });
  }
  void TerminateOwnSession(std::function<void(bool ended)> done) override {
    calls.push_back("Terminate");
    out_.push_back([this, done = std::move(done)] { done(reachable && accept); });
  }

  // How many calls wait for their answer.
  size_t pending() const { return out_.size(); }

  // Answers the oldest call still out; false when none is.
  bool AnswerOne() {
    if (out_.empty()) return false;
    std::function<void()> answer = std::move(out_.front());
    out_.pop_front();
    answer();
    return true;
  }

  // Answers calls, those made from the answers included, until none is out.
  void AnswerAll() {
    while (AnswerOne()) {
    }
  }

  // Drops every call still out, as destroying the real manager would.
  void DropAll() { out_.clear(); }

  int prepared = 0;
  bool reachable = true;  // false: every call ends as if the manager could not be reached
  std::string permission = "yes";
  bool accept = true;              // false: requests and log-offs are refused
  std::vector<std::string> calls;  // "CanReboot", "CanPowerOff", "Reboot", "PowerOff", "Terminate"

 private:
  std::deque<std::function<void()>> out_;
};

#endif  // UPLINKER_CHECK_FAKE_SESSION_MANAGER_H_
