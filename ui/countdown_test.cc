/*
 * Compares captions with literal text: values on both sides of minute and hour boundaries, an
 * empty title, a title holding UTF-8 bytes and percent signs, and the limits of int64_t.
 */
#include "ui/countdown.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(CountdownCaptionTest, MinutesWithinTheHourAndSeconds) {
  const std::pair<int64_t, const char*> cases[] = {
      {29, "Offline - 00:29"},   {90, "Offline - 01:30"},   {3725, "Offline - 02:05"},
      {3724, "Offline - 02:04"}, {0, "Offline - 00:00"},    {59, "Offline - 00:59"},
      {3599, "Offline - 59:59"}, {3600, "Offline - 00:00"}, {86399, "Offline - 59:59"},
      {600, "Offline - 10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(CountdownCaption("Offline", c.first), c.second) << c.first;
}

TEST(CountdownCaptionTest, EmptyTitleStartsWithTheSeparator) {
  EXPECT_EQ(CountdownCaption("", 5), " - 00:05");
}

TEST(CountdownCaptionTest, TitleIsKeptByteForByte) {
  // The title must never serve as a format string, or its %s and %d would be expanded.
  EXPECT_EQ(CountdownCaption("Keine Verbindung \xe2\x80\x93 %s %d", 61),
            "Keine Verbindung \xe2\x80\x93 %s %d - 01:01");
}

TEST(CountdownCaptionTest, ExtremeInputsDoNotCrash) {
  // Division truncates toward zero, so negative input yields zero or negative parts; only the
  // prefix and a length bound are checked for these.
  for (int64_t remaining : {std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min(), int64_t{-1}, int64_t{-3725}}) {
    const std::string caption = CountdownCaption("T", remaining);
    // Searching backwards from position 0 can match only at the start, making this a prefix test.
    EXPECT_EQ(caption.rfind("T - ", 0), 0u) << remaining;
    EXPECT_LT(caption.size(), 32u) << remaining;
  }
  // The largest value still keeps to minutes within the hour.
  EXPECT_EQ(CountdownCaption("T", std::numeric_limits<int64_t>::max()), "T - 30:07");
}

}  // namespace
