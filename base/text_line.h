// Texts from settings files on their way to a single line: a terminal line, the status line, a
// service-manager message. Texts are UTF-8; bytes that are no valid UTF-8 pass unchanged.
#ifndef UPLINKER_BASE_TEXT_LINE_H_
#define UPLINKER_BASE_TEXT_LINE_H_

#include <string>

// |text| with every control character made a blank: C0 (U+0000 to U+001F), DEL and C1
// (U+0080 to U+009F, the UTF-8 pairs C2 80 to C2 9F; U+009B alone starts a terminal control
// sequence). One blank for each character, so nothing a text holds can end the line, move
// the cursor or start a message of its own.
std::string BlankControls(const std::string& text);

// Whether |text| holds a right-to-left character (Hebrew, Arabic and the other
// right-to-left scripts, or a right-to-left mark, embedding, override or isolate).
bool HasRightToLeft(const std::string& text);

// "|text| |n|": the count after a blank. Where |text| holds right-to-left characters the count
// stands inside a first-strong isolate (U+2068 ... U+2069), so that it stays at the end of the
// line instead of joining the right-to-left run before it.
std::string WithCount(const std::string& text, int n);

#endif  // UPLINKER_BASE_TEXT_LINE_H_
