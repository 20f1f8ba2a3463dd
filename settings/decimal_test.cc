/*
 * One table pins down the text-to-int conversion, from blanks and signs to saturation at both ends
 * of the int range. A second test checks the exact text written for an int and that it reads back
 * as the same number.
 */
#include "settings/decimal.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

TEST(DecimalToIntTest, ConvertsByTheOneRule) {
  const struct {
    std::string text;
    int expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"45x", 45},
      {"12.9", 12},
      {"1 2", 1},
      {"0x10", 0},
      {"007", 7},
      {"  12", 12},
      {" \t\n\v\f\r7", 7},
      {"\xC2\xA0"
       "5",
       0},  // a no-break space is not white space here
      {"+5", 5},
      {"-7", -7},
      {" -12abc", -12},
      {"-0", 0},
      {"-", 0},
      {"- 7", 0},
      {"+-3", 0},
      {"--3", 0},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"4294967297", INT_MAX},  // would wrap to 1 in 32 bits
      {"99999999999999999999999999999999", INT_MAX},
      {"-" + std::string(200, '9'), INT_MIN},
      {std::string(5000, '9') + "x", INT_MAX},
      {std::string(300, '0') + "42", 42},
  };
  for (const auto& c : cases) {
    // The message shows at most 40 characters of the input, since one row is 5000 digits long.
    EXPECT_EQ(DecimalToInt(c.text), c.expected) << '"' << c.text.substr(0, 40) << '"';
  }
}

TEST(IntToDecimalTest, WritesPlainDecimalThatConvertsBack) {
  EXPECT_EQ(IntToDecimal(0), "0");
  EXPECT_EQ(IntToDecimal(30), "30");
  EXPECT_EQ(IntToDecimal(-5), "-5");
  EXPECT_EQ(IntToDecimal(INT_MAX), "2147483647");
  EXPECT_EQ(IntToDecimal(INT_MIN), "-2147483648");
  // INT_MIN is the hard case: its magnitude does not fit an int, so neither direction may negate
  // it in 32 bits.
  for (int value : {0, 1, -1, 77, INT_MAX, INT_MIN}) {
    EXPECT_EQ(DecimalToInt(IntToDecimal(value)), value);
  }
}

}  // namespace
