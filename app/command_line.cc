/*
 * Scans the argument vector in two separate passes, one for the settings-file path and one for the
 * overrides. Options match by prefix, so "-cancel" acts as "-c", and a later argument replaces the
 * value of an earlier one of its kind.
 */
#include "app/command_line.h"

#include "settings/app_settings.h"
#include "settings/decimal.h"

std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

namespace {

// The empty check protects arg[0]. An empty argument is therefore a bare one, and ParseCommandLine
// sets Application to the empty text.
bool IsOption(const std::string& arg, const std::string& marks) {
  return !arg.empty() && marks.find(arg[0]) != std::string::npos;
}

// The option text without its first |n| characters; empty when it is not longer.
std::string ValueAfter(const std::string& text, size_t n) {
  return text.size() > n ? text.substr(n) : std::string();
}

}  // namespace

std::string ParseIniOption(const std::vector<std::string>& args, const std::string& marks) {
  std::string path;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsOption(args[i], marks)) continue;
    const std::string original = args[i].substr(1);
    // Drops the 3 letters and one separator, whatever it is: "ini:a.ini" gives "a.ini",
    // "inifile.ini" gives "ile.ini".
    if (AsciiLower(original).compare(0, 3, "ini") == 0) path = ValueAfter(original, 4);
  }
  return path;
}

void ParseCommandLine(const std::vector<std::string>& args, const std::string& marks,
                      GeneralSettings& general) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsOption(arg, marks)) {
      general.Application = arg;
      continue;
    }
    const std::string text = AsciiLower(arg.substr(1));
    // Values are cut from the lower-cased text, so "-IP=Host" stores "host".
    if (text.compare(0, 2, "ip") == 0) general.IPAddress = ValueAfter(text, 3);
    if (text.compare(0, 4, "time") == 0) general.WaitTime = DecimalToInt(ValueAfter(text, 5));
    if (text.compare(0, 1, "c") == 0) general.DisableCancel = 1;
    if (text.compare(0, 4, "exec") == 0) general.ExecApplication = 1;
  }
}
