#include "check/launch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* text;
  std::vector<std::string> words;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class SplitCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheWordsTheRuntimeWould) {
  EXPECT_EQ(SplitCommandLine(GetParam().text), GetParam().words) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SplitCommandLineTest,
    testing::Values(
        // Nothing to start.
        SplitCase{"", {}}, SplitCase{" \t ", {}},
        // Blanks separate; runs of them, leading and trailing ones make no empty words.
        SplitCase{"prog a b", {"prog", "a", "b"}},
        SplitCase{"  prog\t a  \t b \t", {"prog", "a", "b"}},
        // Other white space is part of a word.
        SplitCase{"prog a\nb", {"prog", "a\nb"}},
        // Quotes group, may sit inside a word, and an empty pair is an empty word.
        SplitCase{"\"/opt/My App/run\" --x \"y z\"", {"/opt/My App/run", "--x", "y z"}},
        SplitCase{"prog d\"e f\"g h", {"prog", "de fg", "h"}},
        SplitCase{"prog \"\" x", {"prog", "", "x"}},
        SplitCase{"prog a \"b c", {"prog", "a", "b c"}},
        // Backslashes before a quote: 2n give n and a delimiter, 2n+1 give n and a quote.
        SplitCase{"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
        SplitCase{"prog a\\\\\\\"b c", {"prog", "a\\\"b", "c"}},
        SplitCase{"prog a\\\\\\\\\"b c\" d", {"prog", "a\\\\b c", "d"}},
        SplitCase{"prog a\\\\\\b", {"prog", "a\\\\\\b"}}, SplitCase{"prog x\\", {"prog", "x\\"}},
        // A doubled quote inside quotes is a quote, and the quoted part goes on.
        SplitCase{"prog a\"b\"\" c d", {"prog", "ab\" c d"}},
        SplitCase{"prog \"say \"\"hi\"\"\" x", {"prog", "say \"hi\"", "x"}},
        // Outside quotes a doubled quote opens and closes an empty group.
        SplitCase{"prog a\"\"b", {"prog", "ab"}},
        // The program is a path: quotes group, every backslash stays.
        SplitCase{"C:\\Tools\\app.exe /s", {"C:\\Tools\\app.exe", "/s"}},
        SplitCase{"\"C:\\Program Files\\\" x", {"C:\\Program Files\\", "x"}},
        SplitCase{"\"\" x", {"", "x"}}, SplitCase{"/bin/a\"b c\"d e", {"/bin/ab cd", "e"}},
        // Backslashes in later words are kept unless a quote follows.
        SplitCase{"prog C:\\dir\\file.txt \\\\server\\share",
                  {"prog", "C:\\dir\\file.txt", "\\\\server\\share"}}));

// What the launcher quotes, the splitting gives back unchanged, as any argument after the
// program; plain arguments stay as they are.
TEST(QuoteArgumentTest, SplitsBackIntoTheSameArgument) {
  EXPECT_EQ(QuoteArgument("plain\\path"), "plain\\path");
  EXPECT_EQ(QuoteArgument("two words"), "\"two words\"");
  EXPECT_EQ(QuoteArgument("a\\\"b"), "\"a\\\\\\\"b\"");
  for (const std::string arg : {"", "two words", "tab\there", "say \"hi\"", "dir\\", "dir with\\",
                                "\\\\\"", "\"\"", "a\\\\b c", "\\ \\"}) {
    EXPECT_EQ(SplitCommandLine("prog " + QuoteArgument(arg)),
              (std::vector<std::string>{"prog", arg}))
        << '[' << arg << "] quoted as [" << QuoteArgument(arg) << ']';
  }
}

}  // namespace
