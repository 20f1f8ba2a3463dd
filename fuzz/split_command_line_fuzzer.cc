// Splitting the configured application's command line. The input is split as it is, and
// it is also read as an argument vector (pieces between zero bytes) that is quoted by the
// launcher's own rules and must split back into exactly the same vector.
#include <cstdint>
#include <string>
#include <vector>

#include "check/launch.h"
#include "fuzz/fuzz_util.h"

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
    line += ' ' + QuoteArgument(args[i]);
  }
  FUZZ_CHECK(SplitCommandLine(line) == args);
  return 0;
}
