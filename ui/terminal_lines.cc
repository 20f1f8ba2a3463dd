#include "ui/terminal_lines.h"

const char kTerminalPrefix[] = "uplinker: ";

namespace {

// A text from the settings must not move the cursor or end the line itself: control
// characters become blanks, so that every text stays on the one line it was given.
std::string OneLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) c = ' ';
  }
  return out;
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
