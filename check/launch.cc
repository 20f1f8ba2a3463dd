#include "check/launch.h"

#include "base/message_box.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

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

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  const size_t end = command_line.size();
  size_t i = 0;
  while (i < end && IsBlank(command_line[i])) ++i;
  if (i == end) return args;

  // The program name is a path: quotes only group, and a backslash is always itself, so
  // a quoted directory ending in a backslash does not swallow the closing quote.
  std::string program;
  bool quoted = false;
  for (; i < end && (quoted || !IsBlank(command_line[i])); ++i) {
    if (command_line[i] == '"') {
      quoted = !quoted;
    } else {
      program += command_line[i];
    }
  }
  args.push_back(program);

  while (true) {
    while (i < end && IsBlank(command_line[i])) ++i;
    if (i == end) break;
    std::string arg;
    quoted = false;
    while (i < end && (quoted || !IsBlank(command_line[i]))) {
      size_t backslashes = 0;
      while (i < end && command_line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < end && command_line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < end && command_line[i + 1] == '"') {
          // A doubled quote inside quotes is one literal quote, and the quoted part goes
          // on, as the C runtime has done since 2008 (CommandLineToArgvW ends the quoted part
          // instead).
          arg += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < end && (quoted || !IsBlank(command_line[i]))) {
          arg += command_line[i];
          ++i;
        }
      }
    }
    args.push_back(arg);
  }
  return args;
}

int HandOverApplication(Launcher& launcher, MessageBoxes& boxes, const std::string& command_line) {
  int exit_code = 1;
  if (launcher.HandOverCommandLine(command_line, exit_code)) return exit_code;
  // The progress window is gone: the box has no owner.
  boxes.ShowUnowned("Can not create process.", "ERROR:");
  return kCannotStartExitCode;
}
