/*
 * Decides at start-up which way the program goes and with what exit code. InitInstance answers
 * help, version and settings requests without starting the UI; a run first passes the resource and
 * socket checks, then loads the settings and ends in the progress window or its counterpart
 * without a display. LoadSettings fixes the settings file's path before reading: the command
 * line's, else the one beside the executable, else the system's.
 */
#include "app/uplinker_app.h"

#include "app/usage.h"
#include "settings/app_settings.h"
#include "settings/command_line.h"
#include "settings/warnings.h"

const char kSocketsFailedText[] = "Windows sockets initialization failed.";

namespace {

// Reads the settings with the command line's overrides; says every warning. True when there
// was one.
bool LoadSettings(CUplinkerApp& app, AppEnv& env, CAppSettings& settings,
                  const std::vector<std::string>& args) {
  // The order matters: a path named on the command line makes ResolveIniPath return early, and the
  // overrides are applied after Load so that they replace what it read.
  app.ParseIniOption(settings, args);
  app.ResolveIniPath(settings, env);
  CollectedWarnings warnings;
  settings.Load(env.Ini(), env.Reg(), &warnings);
  settings.ApplyCommandLine(args, &warnings);
  for (const std::string& line : warnings.Lines()) env.Warn(line);
  return !warnings.Lines().empty();
}

}  // namespace

void CUplinkerApp::InitInstance(AppEnv& env, CAppSettings& settings,
                                const std::vector<std::string>& args) {
  switch (FindCommandRequest(args)) {
    case CommandRequest::kHelp:
      env.PrintText(UsageText(env.DirectorySeparator() == '\\'));
      m_nExitCode = 0;
      return;
    case CommandRequest::kVersion:
      env.PrintText(VersionText());
      m_nExitCode = 0;
      return;
    case CommandRequest::kShowSettings: {
      const bool warned = LoadSettings(*this, env, settings, args);
      env.PrintText(SettingsListing(settings));
      m_nExitCode = warned ? kExitSettingsWarned : 0;
      return;
    }
    case CommandRequest::kRun:
      break;
  }
  // Before the toolkit, which aborts without room of its own, and before anything is read or
  // checked.
  const std::string missing = env.MissingResources();
  if (!missing.empty()) {
    env.SayOnStderr(missing);
    m_nExitCode = -1;
    return;
  }
  // A missing display is no failure here: it only selects RunWithoutDisplay below, once sockets
  // and settings are ready.
  const bool have_display = env.InitUi();
  if (!env.SocketsAvailable()) {
    env.StartupMessage(kSocketsFailedText);
    return;
  }
  LoadSettings(*this, env, settings, args);
  if (!have_display) {
    m_nExitCode = env.RunWithoutDisplay(settings, args);
    return;
  }
  m_nExitCode = env.RunProgressWindow(settings, args);
}

void CUplinkerApp::ParseIniOption(CAppSettings& settings, const std::vector<std::string>& args) {
  const std::string path = ::ParseIniOption(args);
  if (!path.empty()) {
    settings.m_strIniPath = path;
    settings.m_bIniNamed = true;
  }
}

void CUplinkerApp::ResolveIniPath(CAppSettings& settings, AppEnv& env) {
  if (!settings.m_strIniPath.empty()) return;
  ResolveIniPath(settings, env.ExecutablePath(), env.DirectorySeparator());
  // An empty system path means there is none. Otherwise it is taken only when nothing exists
  // beside the executable, and without checking that it exists itself.
  const std::string system = env.SystemIniPath();
  if (!system.empty() && !env.PathExists(settings.m_strIniPath)) settings.m_strIniPath = system;
}

void CUplinkerApp::ResolveIniPath(CAppSettings& settings, const std::string& exe_path,
                                  char separator) {
  if (!settings.m_strIniPath.empty()) return;
  // The separator is kept: "/opt/up/uplinker" gives "/opt/up/Uplinker.ini". Without one the bare
  // file name is left, relative to the current directory.
  const size_t slash = exe_path.find_last_of(separator);
  settings.m_strIniPath =
      (slash == std::string::npos ? std::string() : exe_path.substr(0, slash + 1)) + "Uplinker.ini";
}
