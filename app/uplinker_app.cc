/*
 * Takes the program from toolkit start to exit code. The order matters: the command line may set
 * the settings path, the executable's directory fills it in only if it is still empty, and Load
 * then reads from it.
 */
#include "app/uplinker_app.h"

#include "settings/app_settings.h"
#include "settings/command_line.h"

const char kSocketsFailedText[] = "Windows sockets initialization failed.";

void CUplinkerApp::InitInstance(AppEnv& env, CAppSettings& settings,
                                const std::vector<std::string>& args) {
  const bool have_display = env.InitUi();
  if (!env.SocketsAvailable()) {
    env.StartupMessage(kSocketsFailedText);
    // Leaves m_nExitCode as it was, 0 for a new object.
    return;
  }
  ParseIniOption(settings, args);
  ResolveIniPath(settings, env.ExecutablePath(), env.DirectorySeparator());
  settings.Load(env.Ini(), env.Reg());
  // Tested only after Load, so a run without windows gets the same settings.
  if (!have_display) {
    m_nExitCode = env.RunWithoutDisplay(settings, args);
    return;
  }
  m_nExitCode = env.RunProgressWindow(settings, args);
}

void CUplinkerApp::ParseIniOption(CAppSettings& settings, const std::vector<std::string>& args) {
  const std::string path = ::ParseIniOption(args);
  if (!path.empty()) settings.m_strIniPath = path;
}

void CUplinkerApp::ResolveIniPath(CAppSettings& settings, const std::string& exe_path,
                                  char separator) {
  if (!settings.m_strIniPath.empty()) return;
  // The separator itself is kept: "/netwait" gives "/Uplinker.ini".
  const size_t slash = exe_path.find_last_of(separator);
  settings.m_strIniPath =
      (slash == std::string::npos ? std::string() : exe_path.substr(0, slash + 1)) + "Uplinker.ini";
}
