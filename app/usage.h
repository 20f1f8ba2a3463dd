// The texts the program prints instead of a run: the usage text (--help), the version
// (--version) and the effective settings (--show-settings).
#ifndef UPLINKER_APP_USAGE_H_
#define UPLINKER_APP_USAGE_H_

#include <string>

class CAppSettings;

// Every option, the exit codes and where the settings come from; ends with a line end.
// |windows|: the Windows build's option marks and file locations.
std::string UsageText(bool windows);

// "uplinker VERSION" and a line end; VERSION is the build's project version.
std::string VersionText();

// Every setting in the schema's order, one line each: "Section/Key=value", a tab, then the
// layer that gave the value (CAppSettings::SourceName: a file's path, "command line" or
// "default"). So that each setting stays one line that splits at its last tab, control
// characters, tabs among them, are shown as \xHH; a URL's password is shown as ***
// (UrlForDisplay).
std::string SettingsListing(const CAppSettings& settings);

#endif  // UPLINKER_APP_USAGE_H_
