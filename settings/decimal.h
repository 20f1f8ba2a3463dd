// The one rule by which text becomes a number: in the settings file, the registry and the
// "time" command-line option.
#ifndef UPLINKER_SETTINGS_DECIMAL_H_
#define UPLINKER_SETTINGS_DECIMAL_H_

#include <string>

// Skips leading white space, takes one optional sign, then decimal digits up to the first
// non-digit. No digits gives 0. Values beyond the 32-bit signed range saturate to
// 2147483647 or -2147483648.
int DecimalToInt(const std::string& text);

// True when DecimalToInt reads all of |text| without losing anything: blanks, one optional
// sign, at least one digit, blanks, and a value within the 32-bit signed range.
bool IsWholeNumber(const std::string& text);

// The decimal text of |value|: a minus sign for negatives, no leading zeros, no blanks.
std::string IntToDecimal(int value);

#endif  // UPLINKER_SETTINGS_DECIMAL_H_
