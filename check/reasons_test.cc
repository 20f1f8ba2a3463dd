#include "check/reasons.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

// Codes are what administrators and error pages key on: each is unique, lower-case with
// hyphens, and found again by its text.
TEST(ReasonsTest, EveryCodeIsUniqueWellFormedAndFoundByItsText) {
  std::set<std::string> seen;
  for (const ReasonRow& row : Reasons()) {
    if (row.reason == Reason::kNone) continue;
    const std::string code = row.code;
    EXPECT_TRUE(seen.insert(code).second) << code;
    EXPECT_EQ(code.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << code;
    EXPECT_NE(std::string(row.text), "") << code;
    EXPECT_EQ(ReasonByCode(code), row.reason) << code;
  }
  EXPECT_EQ(ReasonByCode(""), Reason::kNone);
  EXPECT_EQ(ReasonByCode("No-Route"), Reason::kNone);
  EXPECT_EQ(ReasonByCode("no-route "), Reason::kNone);
}
