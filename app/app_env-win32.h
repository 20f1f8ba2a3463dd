// Start-up's view of Windows: the common controls, WinSock 1.1, the executable's path, the
// profile and registry functions and the progress window from the program's resources.
#ifndef UPLINKER_APP_APP_ENV_WIN32_H_
#define UPLINKER_APP_APP_ENV_WIN32_H_

#include <windows.h>

#include <memory>

#include "app/uplinker_app.h"
#include "settings/profile.h"
#include "settings/registry-win32.h"

class Win32MessageBoxes;

class Win32AppEnv : public AppEnv {
 public:
  explicit Win32AppEnv(HINSTANCE instance);
  // Ends the process-wide WinSock start-up, when it succeeded.
  ~Win32AppEnv() override;

  bool InitUi() override;
  // Starts WinSock for the whole process at version 1.1; true only when exactly 1.1 was
  // granted (a start at another version is ended again at once).
  bool SocketsAvailable() override;
  std::string ExecutablePath() override;
  char DirectorySeparator() override { return '\\'; }
  void StartupMessage(const std::string& text) override;
  void NoDisplay() override {}
  // Standard output when the program was given one (a pipe, a file, a console), else the
  // console of the process that started it, else a message box.
  void PrintText(const std::string& text) override;
  // Standard error, or the starting process's console; without either, nowhere (a warning
  // must not stop a kiosk's start with a box).
  void Warn(const std::string& line) override;
  bool PathExists(const std::string& path) override;
  const Profile& Ini() override { return ini_; }
  const Registry& Reg() override { return registry_; }
  int RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) override;

 private:
  HINSTANCE instance_;
  bool sockets_started_ = false;
  FileProfile ini_;
  Win32Registry registry_;
  std::unique_ptr<Win32MessageBoxes> boxes_;
};

#endif  // UPLINKER_APP_APP_ENV_WIN32_H_
