// The text encodings settings files come in. Both readers (the INI file and the registry
// export files) take their text through here, so that they agree on what a file says.
#ifndef UPLINKER_SETTINGS_ENCODING_H_
#define UPLINKER_SETTINGS_ENCODING_H_

#include <cstddef>
#include <string>

// UTF-16LE to UTF-8. Zero units become zero bytes; an unpaired surrogate becomes U+FFFD; an
// odd last byte is dropped.
std::string Utf16LeToUtf8(const char* bytes, size_t size);

// The text of a settings file as UTF-8, from the bytes read: after a UTF-16LE byte-order mark
// (FF FE, what editors write for "Unicode") the rest is converted from UTF-16LE; a UTF-8
// byte-order mark is dropped; any other bytes are the text as they are (moved, not copied).
std::string SettingsFileText(std::string bytes);

// Whether |bytes| are well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& bytes);

// Text in a code page of the system's, converted to UTF-8.
using CodePageToUtf8 = std::string (*)(const std::string& bytes);

// For a system whose older files are in its ANSI code page (Windows): as SettingsFileText,
// except that bytes without a byte-order mark are UTF-8 only when they are valid UTF-8, and
// are otherwise converted from the code page by |from_ansi|. What an editor saves as UTF-8
// without a mark reads as written, and a file written in the code page keeps working.
std::string SettingsFileText(std::string bytes, CodePageToUtf8 from_ansi);

#endif  // UPLINKER_SETTINGS_ENCODING_H_
