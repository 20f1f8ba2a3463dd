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

// The command line that the C runtime splits back into |argv|.
std::string JoinCommandLine(const std::vector<std::string>& argv) {
  // The program name is a path: quotes only group it, backslashes stay as they are.
  std::string command_line =
      argv[0].find_first_of(" \t") == std::string::npos ? argv[0] : "\"" + argv[0] + "\"";
  for (size_t i = 1; i < argv.size(); ++i) command_line += " " + QuoteArgument(argv[i]);
  return command_line;
}

class ProcessLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) return false;
    return StartCommandLine(JoinCommandLine(argv));
  }

  bool StartCommandLine(const std::string& command_line) override {
    PROCESS_INFORMATION process{};
    if (!Create(command_line, process)) return false;
    // Not waited for: the handles are only closed, the process lives on.
    last_pid_ = static_cast<long>(process.dwProcessId);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }

  long LastPid() const override { return last_pid_; }

  // A process cannot take on another program here: the application is started and waited
  // for, and its exit code becomes ours.
  bool HandOver(const std::vector<std::string>& argv, int& exit_code) override {
    if (argv.empty()) return false;
    return HandOverCommandLine(JoinCommandLine(argv), exit_code);
  }

  bool HandOverCommandLine(const std::string& command_line, int& exit_code) override {
    PROCESS_INFORMATION process{};
    if (!Create(command_line, process)) return false;
    CloseHandle(process.hThread);
    DWORD code = 1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    exit_code = static_cast<int>(code);
    return true;
  }

 private:
  static bool Create(const std::string& command_line, PROCESS_INFORMATION& process) {
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> text(command_line.begin(), command_line.end());
    text.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    return CreateProcessA(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process) != 0;
  }

  long last_pid_ = 0;
};

}  // namespace

std::unique_ptr<Launcher> NewSystemLauncher() {
  return std::make_unique<ProcessLauncher>();
}
