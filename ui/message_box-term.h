// Message boxes where there is no display: one line each on standard error, and the run
// goes on at once, as after OK.
#ifndef UPLINKER_UI_MESSAGE_BOX_TERM_H_
#define UPLINKER_UI_MESSAGE_BOX_TERM_H_

#include <string>

#include "base/message_box.h"
#include "ui/terminal_lines.h"

// Standard error, written whole with write(2): nothing buffered that an exec could lose.
class StderrSink : public ByteSink {
 public:
  void Write(const std::string& bytes) override;
  // True when standard error is a terminal.
  static bool IsTerminal();
};

class TerminalMessageBoxes : public MessageBoxes {
 public:
  // |lines| must outlive it.
  explicit TerminalMessageBoxes(TerminalLines& lines) : lines_(lines) {}
  void Alert(const std::string& text) override { lines_.Box("", text); }
  void Show(const std::string& text, const std::string& caption) override {
    lines_.Box(caption, text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    lines_.Box(caption, text);
  }

 private:
  TerminalLines& lines_;
};

#endif  // UPLINKER_UI_MESSAGE_BOX_TERM_H_
