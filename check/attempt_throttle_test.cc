/*
 * Drives AttemptThrottle through small scripts, one per table row. Each step either calls one
 * method, moves a fake clock forward or states the delay expected at that point. Time passes only
 * where a script says so, which makes the expected delays exact and the test free of sleeping.
 */
#include "check/attempt_throttle.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Starts away from 0, so that a throttle that took its initial last_attempt_ms_ of 0 for a real
// attempt time would not go unnoticed as a matter of equal values.
struct FakeClock : MonotonicClock {
  int64_t now = 5000;
  int64_t NowMs() const override { return now; }
};

// One step of a script: an operation, or (op "?") the delay expected at that point.
struct Step {
  std::string op;  // "change", "cover", "begin", "end", "attempt", "+ms", "?"
  // Read by "+ms" as the milliseconds to add and by "?" as the expected delay; the other
  // operations ignore it.
  int64_t value = 0;
};

struct ThrottleCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const ThrottleCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr int64_t kNone = AttemptThrottle::kNone;

class AttemptThrottleScript : public testing::TestWithParam<ThrottleCase> {};

TEST_P(AttemptThrottleScript, Delays) {
  FakeClock clock;
  // Clock and throttle are new for each row, so no pending change or attempt time carries over.
  // The clock is declared first because the throttle keeps a reference to it.
  AttemptThrottle throttle(clock);
  int step = 0;
  for (const Step& s : GetParam().steps) {
    ++step;
    if (s.op == "change") {
      throttle.Changed();
    } else if (s.op == "cover") {
      throttle.Covered();
    } else if (s.op == "begin") {
      throttle.Begin();
    } else if (s.op == "end") {
      throttle.End();
    } else if (s.op == "attempt") {
      throttle.Attempting();
    } else if (s.op == "+ms") {
      clock.now += s.value;
    } else {
      // Any operation not matched above lands here as a delay check. Steps count from 1, so the
      // message gives the position in the row's list.
      EXPECT_EQ(throttle.DelayMs(), s.value) << "at step " << step;
    }
  }
}

// The gap runs from the start of an attempt: a change 40 ms into it still has 100 - 40 = 60 ms to
// wait once the attempt ends. In the nested row the first "end" lowers the count from 2 to 1, so
// the answer stays kNone although 200 ms have passed. In the last row the stray "end" must leave
// the count at 0; at -1 the following "begin" would bring it to 0 and the throttle would look
// idle.
INSTANTIATE_TEST_SUITE_P(
    Table, AttemptThrottleScript,
    testing::Values(
        ThrottleCase{"no change, no attempt", {{"?", kNone}, {"+ms", 1000}, {"?", kNone}}},
        ThrottleCase{"the first change goes at once", {{"change"}, {"?", 0}}},
        ThrottleCase{"an attempt acts on every change before it",
                     {{"change"}, {"change"}, {"attempt"}, {"+ms", 500}, {"?", kNone}}},
        ThrottleCase{"a change soon after an attempt waits out the 100 ms from its start",
                     {{"change"},
                      {"attempt"},
                      {"+ms", 30},
                      {"change"},
                      {"?", 70},
                      {"+ms", 69},
                      {"?", 1},
                      {"+ms", 1},
                      {"?", 0}}},
        ThrottleCase{"nothing while a tick or attempt runs, also nested; then the wait",
                     {{"change"},
                      {"attempt"},
                      {"begin"},
                      {"begin"},
                      {"change"},
                      {"?", kNone},
                      {"end"},
                      {"+ms", 200},
                      {"?", kNone},
                      {"end"},
                      {"?", 0}}},
        ThrottleCase{
            "a change during a short attempt waits for the gap after it ends",
            {{"change"}, {"attempt"}, {"begin"}, {"+ms", 40}, {"change"}, {"end"}, {"?", 60}}},
        ThrottleCase{"a tick covers the changes before it, not those during it",
                     {{"change"},
                      {"cover"},
                      {"begin"},
                      {"?", kNone},
                      {"end"},
                      {"?", kNone},
                      {"begin"},
                      {"change"},
                      {"end"},
                      {"?", 0}}},
        ThrottleCase{"an unmatched end does not unlock a running attempt",
                     {{"end"}, {"begin"}, {"change"}, {"?", kNone}}}));

}  // namespace
