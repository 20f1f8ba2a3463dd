// Starting the application with the system's process creation, which takes the command line
// as one text and leaves its splitting to the new program.
#include <windows.h>

#include <string>
#include <vector>

#include "base/wide-win32.h"
#include "check/launch.h"

namespace {

// The command line that the C runtime splits back into |argv|.
std::string JoinCommandLine(const std::vector<std::string>& argv) {
  // The program name is a path: quotes only group it, backslashes stay as they are.
  std::string command_line =
      argv[0].find_first_of(" \t") == std::string::npos ? argv[0] : "\"" + argv[0] + "\"";
  for (size_t i = 1; i < argv.size(); ++i) command_line += " " + QuoteArgument(argv[i]);
  return command_line;
}

// The system's text for |error| ("The system cannot find the file specified."), without the
// line break it ends with.
std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = length != 0 && text ? Utf8(text, length) : std::string();
  if (text) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
    result.pop_back();
  }
  return result.empty() ? "error " + std::to_string(error) : result;
}

class ProcessLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>& argv) override {
    if (argv.empty()) {
      reason_ = "the command line names no program";
      return false;
    }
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
  std::string FailureReason() const override { return reason_; }

  // A process cannot take on another program here: the application is started and waited
  // for, and its exit code becomes ours.
  bool HandOver(const std::vector<std::string>& argv, int& exit_code) override {
    if (argv.empty()) {
      reason_ = "the command line names no program";
      return false;
    }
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
  bool Create(const std::string& command_line, PROCESS_INFORMATION& process) {
    reason_.clear();
    // CreateProcessW may write into the command line, so it gets a copy of its own.
    const std::wstring wide = Wide(command_line);
    std::vector<wchar_t> text(wide.begin(), wide.end());
    text.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (CreateProcessW(nullptr, text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
      return true;
    }
    reason_ = ErrorText(GetLastError());
    return false;
  }

  long last_pid_ = 0;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Launcher> NewSystemLauncher() {
  return std::make_unique<ProcessLauncher>();
}
