// Text at the system's edge: the program holds UTF-8, the system's wide ("W") functions take
// and give UTF-16. Every path, registry name, window text and command line passes here, so
// that no character is lost to the ANSI code page.
#ifndef UPLINKER_BASE_WIDE_WIN32_H_
#define UPLINKER_BASE_WIDE_WIN32_H_

#include <string>

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD.
std::wstring Wide(const std::string& utf8);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8(const wchar_t* text, size_t length);
std::string Utf8(const std::wstring& text);
// Text in the system's ANSI code page to UTF-8 (for old files written in it).
std::string AnsiToUtf8(const std::string& ansi);

// |utf8| as a path for the wide file functions: one that is too long for the plain form
// (MAX_PATH and more) is made absolute and given the "\\?\" prefix, which lifts the limit.
std::wstring WidePath(const std::string& utf8);

#endif  // UPLINKER_BASE_WIDE_WIN32_H_
