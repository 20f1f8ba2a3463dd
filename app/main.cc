// The program's entry point. The application object and the settings record are the
// program's only globals, constructed in this order and destroyed in reverse.
#include <string>
#include <vector>

#include "app/app_env-posix.h"
#include "app/uplinker_app.h"
#include "settings/app_settings.h"

CUplinkerApp theApp;
CAppSettings theSettings;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  PosixAppEnv env(&argc, &argv);
  theApp.InitInstance(env, theSettings, args);
  return theApp.ExitInstance();
}
