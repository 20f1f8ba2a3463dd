/*
 * Works out the wait from the pending flag, the nesting count and the start of the last attempt;
 * nothing here sets a timer, the caller does that.
 */
#include "check/attempt_throttle.h"

#include <chrono>

int64_t SteadyMonotonicClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

AttemptThrottle::AttemptThrottle(const MonotonicClock& clock, int64_t gap_ms)
    : clock_(clock), gap_ms_(gap_ms) {}

int64_t AttemptThrottle::DelayMs() const {
  if (!pending_ || busy_ > 0) return kNone;
  // The clock's origin is arbitrary, so last_attempt_ms_ means nothing before the first attempt.
  if (!attempted_) return 0;
  const int64_t since = clock_.NowMs() - last_attempt_ms_;
  return since >= gap_ms_ ? 0 : gap_ms_ - since;
}

void AttemptThrottle::Attempting() {
  pending_ = false;
  attempted_ = true;
  // Taken at the start, so the attempt's own duration counts towards the gap.
  last_attempt_ms_ = clock_.NowMs();
}
