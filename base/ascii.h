// ASCII-only text helpers for settings names, option words and INI lines. Bytes outside
// ASCII are kept as they are, so UTF-8 text passes through unchanged.
#ifndef UPLINKER_BASE_ASCII_H_
#define UPLINKER_BASE_ASCII_H_

#include <string>
#include <string_view>

// Lower-cases the ASCII letters A to Z; every other byte is kept.
char AsciiLower(char c);
std::string AsciiLower(std::string_view text);

// A blank inside a settings line: space, tab, carriage return, vertical tab or form feed.
bool IsBlank(char c);

// |text| without the blanks on both sides.
std::string_view Trim(std::string_view text);

#endif  // UPLINKER_BASE_ASCII_H_
