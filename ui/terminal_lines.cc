#include "ui/terminal_lines.h"

#include "base/text_line.h"

const char kTerminalPrefix[] = "uplinker: ";

namespace {

// A text from the settings must not move the cursor or end the line itself: control
// characters (C0 and C1) become blanks, so that every text stays on the one line it was given.
std::string OneLine(const std::string& text) {
  return BlankControls(text);
}

}  // namespace

void TerminalLines::Status(const std::string& text) {
  if (in_place_) {
    // Back to the line's start, clear it, and leave the cursor after the text.
    sink_.Write("\r\x1b[K" + std::string(kTerminalPrefix) + OneLine(text));
    open_ = true;
  } else {
    sink_.Write(kTerminalPrefix + OneLine(text) + "\n");
  }
}

void TerminalLines::Say(const std::string& text) {
  Finish();
  sink_.Write(kTerminalPrefix + OneLine(text) + "\n");
}

void TerminalLines::Box(const std::string& caption, const std::string& text) {
  std::string lead;
  if (!caption.empty() && caption != "uplinker") {
    lead = OneLine(caption) + (caption.back() == ':' ? " " : ": ");
  }
  Say(lead + text);
}

void TerminalLines::Finish() {
  if (!open_) return;
  sink_.Write("\n");
  open_ = false;
}
