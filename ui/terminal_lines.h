// What a run without a display writes on standard error: each status text as it would
// appear in the status line, and each message box as one line, all prefixed "uplinker: ".
//
// On a terminal the status texts share one line, rewritten in place like a progress line;
// a message box's line, or anything else said, ends that line first and stands on its own.
// Anywhere else (a pipe, a file, the journal) every text is a line of its own.
#ifndef UPLINKER_UI_TERMINAL_LINES_H_
#define UPLINKER_UI_TERMINAL_LINES_H_

#include <string>

// Where the bytes go; each call's bytes are written whole, in order.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const std::string& bytes) = 0;
};

class TerminalLines {
 public:
  // |sink| must outlive this. |in_place|: the sink is a terminal.
  TerminalLines(ByteSink& sink, bool in_place) : sink_(sink), in_place_(in_place) {}
  // Ends a status line still open.
  ~TerminalLines() { Finish(); }
  TerminalLines(const TerminalLines&) = delete;
  TerminalLines& operator=(const TerminalLines&) = delete;

  // A new status text.
  void Status(const std::string& text);
  // A line of its own: |text| after the prefix.
  void Say(const std::string& text);
  // A message box: its caption and text on one line. A caption that is empty, or the
  // program's own name, adds nothing to the prefix; one that ends in a colon ("ERROR:")
  // keeps it as the separator.
  void Box(const std::string& caption, const std::string& text);
  // Ends a status line still open, so that what follows starts on a line of its own.
  void Finish();

 private:
  ByteSink& sink_;
  const bool in_place_;
  // A status text on the terminal, not yet ended by a newline.
  bool open_ = false;
};

extern const char kTerminalPrefix[];  // "uplinker: "

#endif  // UPLINKER_UI_TERMINAL_LINES_H_
