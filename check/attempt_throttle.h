// When a network change may lead to an extra attempt at the pending stages: never while a
// pass over them (a tick's or another attempt's) is out, at most one per gap (100 ms), and
// every change that arrives meanwhile folded into the one attempt that follows.
#ifndef UPLINKER_CHECK_ATTEMPT_THROTTLE_H_
#define UPLINKER_CHECK_ATTEMPT_THROTTLE_H_

#include <cstdint>

// Milliseconds on a clock that never goes back; its origin means nothing.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t NowMs() const = 0;
};

// The process's steady clock.
class SteadyMonotonicClock : public MonotonicClock {
 public:
  int64_t NowMs() const override;
};

class AttemptThrottle {
 public:
  static constexpr int64_t kNone = -1;

  // |clock| must outlive it.
  explicit AttemptThrottle(const MonotonicClock& clock, int64_t gap_ms = 100);

  // A change arrived.
  void Changed() { pending_ = true; }
  // A tick starts a pass: it tries every pending stage, so the changes so far need no
  // attempt.
  void Covered() { pending_ = false; }
  // A pass begins or ends. Calls may nest; each Begin is matched by one End.
  void Begin() { ++busy_; }
  void End() {
    if (busy_ > 0) --busy_;
  }
  bool Busy() const { return busy_ > 0; }

  // How many ms from now the next attempt may start: 0 for at once; kNone when no change is
  // pending or something runs (ask again once it has ended).
  int64_t DelayMs() const;
  // An attempt starts now: every change so far is acted on by it.
  void Attempting();

 private:
  const MonotonicClock& clock_;
  const int64_t gap_ms_;
  bool pending_ = false;
  int busy_ = 0;
  bool attempted_ = false;
  int64_t last_attempt_ms_ = 0;
};

#endif  // UPLINKER_CHECK_ATTEMPT_THROTTLE_H_
