/*
 * Reads the program's argument vector in separate passes that share no state: one finds the
 * settings file, one writes overrides into the general settings, one picks out a request such as
 * help, and one warns about doubtful arguments. They strip one leading mark and lower-case the
 * rest before matching, so their word lists have to agree. A later override or settings path
 * replaces an earlier one, while requests follow a fixed priority.
 */
#include "settings/command_line.h"

#include <cstring>

#include "base/ascii.h"
#include "settings/app_settings.h"
#include "settings/decimal.h"
#include "settings/warnings.h"

namespace {

// True guarantees at least one character, so callers can take substr(1) without a throw. A lone
// mark passes and leaves them an empty word.
bool IsOption(const std::string& arg, const std::string& marks) {
  return !arg.empty() && marks.find(arg[0]) != std::string::npos;
}

// The option text without its first |n| characters; empty when it is not longer.
std::string ValueAfter(const std::string& text, size_t n) {
  // Without the length test, "ini" with n = 4 would make substr throw, its start being past the
  // end.
  return text.size() > n ? text.substr(n) : std::string();
}

}  // namespace

std::string ParseIniOption(const std::vector<std::string>& args, const std::string& marks) {
  std::string path;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsOption(args[i], marks)) continue;
    const std::string original = args[i].substr(1);
    // Drops the word and one separator, so "ini:/a" gives "/a". A later bare "-ini" sets the path
    // back to empty.
    if (AsciiLower(original).compare(0, 3, "ini") == 0) path = ValueAfter(original, 4);
  }
  return path;
}

void ParseCommandLine(const std::vector<std::string>& args, GeneralSettings& general,
                      const std::string& marks, std::vector<std::string>* keys) {
  // Does nothing without a list; otherwise skips a key already there, including one the caller put
  // in beforehand.
  const auto set = [keys](const char* key) {
    if (!keys) return;
    for (const std::string& known : *keys) {
      if (known == key) return;
    }
    keys->push_back(key);
  };
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsOption(arg, marks)) {
      general.Application = arg;
      set("Application");
      continue;
    }
    // The prefixes tested below start with different letters, so an argument matches at most one.
    // "ini" matches none and is left to ParseIniOption.
    const std::string text = AsciiLower(arg.substr(1));
    if (text.compare(0, 2, "ip") == 0) {
      general.IPAddress = ValueAfter(text, 3);
      set("IPAddress");
    }
    if (text.compare(0, 4, "time") == 0) {
      general.WaitTime = DecimalToInt(ValueAfter(text, 5));
      set("WaitTime");
    }
    if (text.compare(0, 1, "c") == 0) {
      general.DisableCancel = 1;
      set("DisableCancel");
    }
    if (text.compare(0, 4, "exec") == 0) {
      general.ExecApplication = 1;
      set("ExecApplication");
    }
    if (text.compare(0, 6, "report") == 0) {
      // A path keeps its case.
      general.ReportFile = ValueAfter(arg.substr(1), 7);
      set("ReportFile");
    }
  }
}

namespace {

// The option words both scans know, by the prefix they match, with the form to suggest.
struct KnownOption {
  const char* prefix;
  const char* form;
};
// Keep in step with the prefixes in both parsers: one missing here would still take effect there,
// yet be reported as no option. No prefix begins another, so table order does not change the
// match.
const KnownOption kKnownOptions[] = {
    {"ini", "-ini:"}, {"ip", "-ip:"},    {"time", "-time:"},
    {"c", "-c"},      {"exec", "-exec"}, {"report", "-report:"},
};

// Must accept the same words as FindCommandRequest, or a request that is honoured would also draw
// a warning.
bool IsRequestWord(const std::string& word) {
  return word == "-help" || word == "h" || word == "?" || word == "help" || word == "-version" ||
         word == "-show-settings";
}

}  // namespace

CommandRequest FindCommandRequest(const std::vector<std::string>& args, const std::string& marks) {
  bool help = false;
  bool version = false;
  bool show = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsOption(args[i], marks)) continue;
    const std::string word = AsciiLower(args[i].substr(1));
    // "/help" is the Windows form; "-help" is taken too rather than passed over.
    if (word == "-help" || word == "h" || word == "?" || word == "help") help = true;
    if (word == "-version") version = true;
    if (word == "-show-settings") show = true;
  }
  // Chosen only after the whole scan, so "--version --help" still gives kHelp.
  if (help) return CommandRequest::kHelp;
  if (version) return CommandRequest::kVersion;
  if (show) return CommandRequest::kShowSettings;
  return CommandRequest::kRun;
}

void CheckCommandLine(const std::vector<std::string>& args, SettingsWarnings& out,
                      const std::string& marks) {
  CappedWarnings warnings(out, "command line");
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!IsOption(arg, marks)) continue;
    const std::string word = AsciiLower(arg.substr(1));
    if (IsRequestWord(word)) continue;
    const KnownOption* known = nullptr;
    for (const KnownOption& option : kKnownOptions) {
      if (word.compare(0, strlen(option.prefix), option.prefix) == 0) known = &option;
    }
    if (known) {
      if (std::string(known->prefix) == "time") {
        const std::string value = ValueAfter(word, 5);
        // "-time" alone is the documented way to say no limit.
        if (!value.empty() && !IsWholeNumber(value)) {
          warnings.Warn("command line: " + arg + ": \"" + value +
                        "\" is not a whole number; read as " + std::to_string(DecimalToInt(value)));
        }
      }
      continue;
    }
    // "--ini=/path": the GNU form of an option that has one of its own.
    const std::string gnu = word.compare(0, 1, "-") == 0 ? word.substr(1) : std::string();
    const size_t eq = arg.find('=');
    // Cuts after the "=", so "--ini=/path" is shown as "--ini=", in the case typed.
    const std::string shown = eq == std::string::npos ? arg : arg.substr(0, eq + 1);
    // For "--time=5", gnu is "time=5", which matches "time" and suggests "-time:".
    for (const KnownOption& option : kKnownOptions) {
      if (!gnu.empty() && gnu.compare(0, strlen(option.prefix), option.prefix) == 0) {
        known = &option;
        break;
      }
    }
    if (known) {
      warnings.Warn("command line: " + shown + " is not an option; did you mean " + known->form +
                    "? (passed over)");
    } else {
      warnings.Warn("command line: " + shown + " is not an option (passed over); see --help");
    }
  }
  warnings.Finish();
}
