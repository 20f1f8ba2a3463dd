/*
 * Pins the edges of the letter range and the blank set, and bytes above ASCII that must come
 * through unchanged.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiLowerTest, LowersOnlyAsciiLetters) {
  // '@' and '[' are the neighbours of 'A' and 'Z', '`' and '{' those of 'a' and 'z'.
  EXPECT_EQ(AsciiLower("AbC-Z@[`{09"), "abc-z@[`{09");
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xC9'), '\xC9');
}

TEST(TrimTest, DropsSettingsBlanksOnBothSidesOnly) {
  EXPECT_EQ(Trim(" \t\r\v\fa b\f\v\r\t "), "a b");
  EXPECT_EQ(Trim("\n a \n"), "\n a \n");  // a line break is no blank inside a line
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
  EXPECT_EQ(Trim(" \t "), "");
  EXPECT_EQ(Trim(""), "");
}

}  // namespace
