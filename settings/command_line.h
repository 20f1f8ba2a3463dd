// The two scans of the program's argument vector.
#ifndef UPLINKER_SETTINGS_COMMAND_LINE_H_
#define UPLINKER_SETTINGS_COMMAND_LINE_H_

#include <string>
#include <vector>

struct GeneralSettings;
class SettingsWarnings;

// The characters that introduce an option. Windows programs take "-" and "/"; on Linux a
// leading "/" begins an absolute path, which must stay an application to start (taking
// "/usr/bin/app" for an option would start nothing, and "/cdrom/app" would lock Cancel).
constexpr char kWindowsOptionMarks[] = "-/";
constexpr char kPosixOptionMarks[] = "-";
// This build's marks, the ones both scans take unless a test asks for the other platform's.
#ifdef _WIN32
constexpr const char* kOptionMarks = kWindowsOptionMarks;
#else
constexpr const char* kOptionMarks = kPosixOptionMarks;
#endif

// The settings-file option: returns the path of the last "ini" option, or the empty text
// when there is none. args[0] (the program's name) is skipped. The option word is
// recognised after lower-casing, but the path keeps the case it was given, since
// file names are case-sensitive here.
std::string ParseIniOption(const std::vector<std::string>& args,
                           const std::string& marks = kOptionMarks);

// The overrides: "ip", "time", "c", "exec", "report" (its path keeps its case) and the bare
// argument, written into |general|.
// args[0] is skipped.
// With |keys|, the General keys it sets ("WaitTime", "Application", ...) are added to it, once
// each, in the order first set.
void ParseCommandLine(const std::vector<std::string>& args, GeneralSettings& general,
                      const std::string& marks = kOptionMarks,
                      std::vector<std::string>* keys = nullptr);

// What the program is asked to do instead of a run: --help (-h, -?, and on Windows /? and
// /help), --version, --show-settings. Help and version win over the rest, in that order.
enum class CommandRequest { kRun, kHelp, kVersion, kShowSettings };
CommandRequest FindCommandRequest(const std::vector<std::string>& args,
                                  const std::string& marks = kOptionMarks);

// Says, for each argument both scans pass over, why: a GNU-style option ("--ini=/p" is not
// an option; did you mean -ini:?), an option that is none of this program's, or an option
// value that is not a whole number ("-time:2m" reads as 2). args[0] is skipped.
void CheckCommandLine(const std::vector<std::string>& args, SettingsWarnings& warnings,
                      const std::string& marks = kOptionMarks);

#endif  // UPLINKER_SETTINGS_COMMAND_LINE_H_
