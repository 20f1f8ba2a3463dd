// Starting the application with the system's process creation, which takes the command line
// as one text and leaves its splitting to the new program.
#include <windows.h>

#include <vector>

#include "check/launch.h"

namespace {

// |arg| quoted so that the C runtime's splitting gives it back unchanged.
std::string QuoteArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; elsewhere they are plain.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

class ProcessLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    // The program name is a path: quotes only group it, backslashes stay as they are.
    std::string command_line =
        argv[0].find_first_of(" \t") == std::string::npos ? argv[0] : "\"" + argv[0] + "\"";
    for (size_t i = 1; i < argv.size(); ++i) command_line += " " + QuoteArgument(argv[i]);
    return StartCommandLine(command_line);
  }

  bool StartCommandLine(const std::string& command_line) override {
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> text(command_line.begin(), command_line.end());
    text.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return false;
    }
    // Not waited for: the handles are only closed, the process lives on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
};

}  // namespace

std::unique_ptr<Launcher> NewSystemLauncher() {
  return std::make_unique<ProcessLauncher>();
}
