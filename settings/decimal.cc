/*
 * Converts between text and int without an error path: input that holds no number gives 0, and one
 * out of range gives the nearest limit.
 */
#include "settings/decimal.h"

#include <climits>
#include <cstdint>

int DecimalToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Past the range already: the rest of the digits cannot bring it back.
    if (value > int64_t{INT_MAX} + 1) value = int64_t{INT_MAX} + 1;
  }
  // |value| stops at 2147483648, one past INT_MAX, so "-2147483648" and everything below it land
  // on INT_MIN.
  if (negative) return value > int64_t{INT_MAX} ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

std::string IntToDecimal(int value) {
  return std::to_string(value);
}
