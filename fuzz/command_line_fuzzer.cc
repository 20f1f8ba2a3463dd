// Both scans of the argument vector. Input: one byte choosing the option characters (Linux
// or Windows), then the arguments, separated by zero bytes (a zero byte can never be part of
// an argument); the first is the program's name.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "fuzz/fuzz_util.h"
#include "settings/app_settings.h"
#include "settings/command_line.h"
#include "settings/decimal.h"

namespace {

bool IsOption(const std::string& arg, const std::string& marks) {
  return !arg.empty() && marks.find(arg[0]) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const std::string marks = input.Byte() & 1 ? kWindowsOptionMarks : kPosixOptionMarks;
  const std::vector<std::string> args = SplitAt(input.Rest(), '\0');

  const std::string path = ParseIniOption(args, marks);
  GeneralSettings general;
  general.IPAddress = "(ip)";
  general.Application = "(application)";
  general.WaitTime = 12345;
  ParseCommandLine(args, general, marks);

  // Each result comes from the last argument that sets it; everything else is left alone.
  std::string ini;
  std::string ip = "(ip)";
  std::string application = "(application)";
  int wait_time = 12345;
  int disable_cancel = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    if (!IsOption(args[i], marks)) {
      application = args[i];
      continue;
    }
    const std::string text = AsciiLower(args[i].substr(1));
    if (text.rfind("ini", 0) == 0) ini = args[i].size() > 5 ? args[i].substr(5) : "";
    if (text.rfind("ip", 0) == 0) ip = text.size() > 3 ? text.substr(3) : "";
    if (text.rfind("time", 0) == 0) wait_time = DecimalToInt(text.size() > 5 ? text.substr(5) : "");
    if (text.rfind("c", 0) == 0) disable_cancel = 1;
  }
  FUZZ_CHECK(path == ini);
  FUZZ_CHECK(general.IPAddress == ip);
  FUZZ_CHECK(general.Application == application);
  FUZZ_CHECK(general.WaitTime == wait_time);
  FUZZ_CHECK(general.DisableCancel == disable_cancel);
  FUZZ_CHECK(general.ResolveHost.empty() && general.PingHost.empty() &&
             general.FailAction.empty() && general.AlwaysOnTop == 0);
  return 0;
}
