#include "ui/terminal_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Capture : ByteSink {
  void Write(const std::string& bytes) override { out += bytes; }
  std::string out;
};

// One run's worth of output: two status texts, a message box, one more status, the end.
std::string OneRun(bool in_place) {
  Capture sink;
  {
    TerminalLines lines(sink, in_place);
    lines.Status("Checking for Internet Conneciton... 1");
    lines.Status("Resolving Host... 1");
    lines.Box("ERROR:", "Can not create process.");
    lines.Status("Internet Connected.");
  }
  return sink.out;
}

TEST(TerminalLinesTest, OneLinePerTextWhereNoTerminalRewritesThem) {
  EXPECT_EQ(OneRun(false),
            "uplinker: Checking for Internet Conneciton... 1\n"
            "uplinker: Resolving Host... 1\n"
            "uplinker: ERROR: Can not create process.\n"
            "uplinker: Internet Connected.\n");
}

TEST(TerminalLinesTest, OnATerminalStatusTextsShareALineThatABoxEnds) {
  EXPECT_EQ(OneRun(true),
            "\r\x1b[Kuplinker: Checking for Internet Conneciton... 1"
            "\r\x1b[Kuplinker: Resolving Host... 1\n"
            "uplinker: ERROR: Can not create process.\n"
            "\r\x1b[Kuplinker: Internet Connected.\n");
}

TEST(TerminalLinesTest, BoxCaptionsAndControlCharacters) {
  struct Case {
    std::string caption, text, line;
  } cases[] = {
      {"ERROR:", "Can not create process.", "uplinker: ERROR: Can not create process.\n"},
      {"Network", "Could not load ICMP.DLL", "uplinker: Network: Could not load ICMP.DLL\n"},
      // The application title as caption (the warning boxes) says nothing the prefix does not.
      {"uplinker", "Exit Windows failed.", "uplinker: Exit Windows failed.\n"},
      {"", "no caption", "uplinker: no caption\n"},
      // A text from a settings file cannot break the line or move the cursor.
      {"A\nB", "one\rtwo\x1b[2J", "uplinker: A B: one two [2J\n"},
      // Nor can a C1 control: U+009B is the one-character CSI, U+0085 a line end.
      {"C\xc2\x85",
       "one\xc2\x9b"
       "2Jtwo",
       "uplinker: C : one 2Jtwo\n"},
  };
  for (const Case& c : cases) {
    Capture sink;
    TerminalLines(sink, false).Box(c.caption, c.text);
    EXPECT_EQ(sink.out, c.line) << c.caption;
  }
}

}  // namespace
