// Splitting the configured application's command line. The input is split as it is, and
// it is also read as an argument vector (pieces between zero bytes) that is quoted by the
// usual rules and must split back into exactly the same vector.
#include <cstdint>
#include <string>
#include <vector>

#include "check/launch.h"
#include "fuzz/fuzz_util.h"

namespace {

// The quoting that the splitting rules undo: an argument without blanks or quotes stays as
// it is; any other is put in quotes, with the backslashes before a quote (or before the
// closing quote) doubled and each quote escaped.
void AppendQuoted(const std::string& arg, std::string* line) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    *line += arg;
    return;
  }
  *line += '"';
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      line->append(2 * backslashes + 1, '\\');
    } else {
      line->append(backslashes, '\\');
    }
    backslashes = 0;
    *line += c;
  }
  line->append(2 * backslashes, '\\');
  *line += '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> words = SplitCommandLine(text);
  if (text.find_first_not_of(" \t") == std::string::npos) FUZZ_CHECK(words.empty());

  std::vector<std::string> args = SplitAt(text, '\0');
  // The program's name is a path: quotes only group it, so it cannot hold one.
  std::string program;
  for (char c : args[0]) {
    if (c != '"') program += c;
  }
  args[0] = program;
  std::string line = "\"" + program + "\"";
  for (size_t i = 1; i < args.size(); ++i) {
    line += ' ';
    AppendQuoted(args[i], &line);
  }
  FUZZ_CHECK(SplitCommandLine(line) == args);
  return 0;
}
