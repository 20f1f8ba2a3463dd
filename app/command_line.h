// The two scans of the program's argument vector.
#ifndef UPLINKER_APP_COMMAND_LINE_H_
#define UPLINKER_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

struct GeneralSettings;

// Lower-cases the ASCII letters A to Z; every other byte is kept.
std::string AsciiLower(const std::string& text);

// The characters that introduce an option. Windows programs take "-" and "/"; on Linux a
// leading "/" begins an absolute path, which must stay an application to start (taking
// "/usr/bin/app" for an option would start nothing, and "/cdrom/app" would lock Cancel).
constexpr char kWindowsOptionMarks[] = "-/";
constexpr char kPosixOptionMarks[] = "-";

// The settings-file option: returns the path of the last "ini" option, or the empty text
// when there is none. args[0] (the program's name) is skipped. The option word is
// recognised after lower-casing, but the path keeps the case it was given, since
// file names are case-sensitive here.
std::string ParseIniOption(const std::vector<std::string>& args, const std::string& marks);

// The overrides: "ip", "time", "c", "exec" and the bare argument, written into |general|.
// args[0] is skipped.
void ParseCommandLine(const std::vector<std::string>& args, const std::string& marks,
                      GeneralSettings& general);

#endif  // UPLINKER_APP_COMMAND_LINE_H_
