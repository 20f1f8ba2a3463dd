/*
 * Builds the texts for --help, --version and --show-settings as strings and leaves the printing to
 * the caller. The usage text is one printf format whose gaps are filled with the wording for
 * Windows or for the other platform, chosen by an argument, so either form can be produced in any
 * build. The settings listing walks the schema, reads each value from a copy of the settings, asks
 * the original which layer gave it, and passes both through one escaping helper. Nothing is kept
 * between calls.
 */
#include "app/usage.h"

#include <cstdio>

#include "check/url_check.h"
#include "settings/app_settings.h"

#ifndef UPLINKER_VERSION
#error "UPLINKER_VERSION must be the project version (set by the build)"
#endif

namespace {

// One text for both builds; the few places where they differ are filled in.
const char kUsage[] =
    "Usage: uplinker [OPTION]... [\"PROGRAM ARGUMENTS...\"]\n"
    "Waits until the computer has a working network connection, then starts PROGRAM.\n"
    "\n"
    "Options (one word each, after %s; recognised by their first letters, in any case):\n"
    "  -ini:PATH        read the settings file PATH instead of the default one\n"
    "  -ip:PREFIX       sets General/IPAddress (-ip alone empties it)\n"
    "  -time:SECONDS    sets General/WaitTime (0, none or a negative number: no limit)\n"
    "  -c               disables Cancel (General/DisableCancel)\n"
    "  -exec            hand-over mode (General/ExecApplication): become the application\n"
    "  -report:PATH     sets General/ReportFile: the JSON report of the run goes to PATH\n"
    "  PROGRAM          any other argument: the application to start (General/Application);\n"
    "                   quote it with its arguments as one argument\n"
    "  --show-settings  print every setting and where its value came from, then exit;\n"
    "                   -ini: and the options above apply; runs no check, shows no window\n"
    "  --help, -h, -?%s\n"
    "  --version        print the version and exit\n"
    "\n"
    "Settings come from these layers; a later one that has a value overrides the earlier:\n"
    "  1. the settings file: %s\n"
    "  2. the machine-wide %s\n"
    "  3. the per-user %s\n"
    "  4. the command line options above\n"
    "Mistakes in them (unknown keys, numbers with trailing text, unknown options) are\n"
    "warned about on standard error and in the system log; the run goes on.\n"
    "\n"
    "Exit codes:\n"
    "  0    --help, --version, or --show-settings without a warning; or no network\n"
    "       socket could be created at all (nothing was checked)\n"
    "  1    every check passed and the application was started; or the error page's OK\n"
    "  2    Cancel, SIGTERM or SIGHUP; or the message window ended with Cancel\n"
    "  3    --show-settings printed a warning\n"
    "  127  every check passed, but the application could not be started\n"
    "  201  the wait ran out with no Message/ErrorURL, after the failure action\n"
    "  255  no window could be created, or the display was lost\n";

// Appends to out without clearing it, so a line can be built piece by piece. The loop variable is
// unsigned because UTF-8 bytes from 0x80 up would be negative as a signed char and so pass the
// test for less than 0x20.
void AppendShown(const std::string& text, std::string* out) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      // Room for four characters and the terminator: a tab becomes \x09.
      char hex[5];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out->append(hex);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

}  // namespace

// The arguments after kUsage must match its %s gaps in number and order, in both snprintf calls,
// and a literal percent sign added to the text has to be written as %%.
std::string UsageText(bool windows) {
  const char* marks = windows ? "- or /" : "-";
  // The Windows forms do not fit the column: their text goes on a line of its own.
  const char* help_forms = windows ? ", /?, /help\n                   print this text and exit"
                                   : "   print this text and exit";
  const char* ini = windows ? "Uplinker.ini beside Uplinker.exe, or the one -ini: names"
                            : "Uplinker.ini beside the executable, else\n"
                              "     /etc/uplinker/Uplinker.ini; or the one -ini: names";
  const char* machine = windows ? "key HKEY_LOCAL_MACHINE\\Software\\Velmora\\Uplinker"
                                : "registry file: velmora/uplinker.reg along $XDG_CONFIG_DIRS\n"
                                  "     (/etc/xdg/velmora/uplinker.reg)";
  const char* user = windows ? "key HKEY_CURRENT_USER\\Software\\Velmora\\Uplinker"
                             : "registry file: $XDG_CONFIG_HOME/velmora/uplinker.reg\n"
                               "     (~/.config/velmora/uplinker.reg)";
  // With no buffer this call only measures. The length it returns leaves out the terminator, hence
  // the extra byte below, which the second call fills and pop_back removes.
  const int size = std::snprintf(nullptr, 0, kUsage, marks, help_forms, ini, machine, user);
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), kUsage, marks, help_forms, ini, machine, user);
  text.pop_back();
  return text;
}

std::string VersionText() {
  return std::string("uplinker ") + UPLINKER_VERSION + "\n";
}

std::string SettingsListing(const CAppSettings& settings) {
  // The schema hands out fields of a record it may write: a copy to read from.
  CAppSettings copy = settings;
  std::string out;
  for (const SettingRow& row : SettingsSchema()) {
    out += std::string(row.section) + "/" + row.key + "=";
    if (row.type == SettingType::kString) {
      const std::string& text = row.text(copy);
      // The URL is masked before it is escaped, so UrlForDisplay gets the text as stored. Only the
      // key is compared, so a CheckURL in any section is masked.
      AppendShown(std::string(row.key) == "CheckURL" ? UrlForDisplay(text) : text, &out);
    } else {
      out += std::to_string(row.number(copy));
    }
    out += "\t";
    // A layer's name can be a file path, and an unescaped tab in it would move the line's last
    // tab.
    AppendShown(settings.SourceName(settings.SourceOf(row)), &out);
    out += "\n";
  }
  return out;
}
