// The program's entry point. The application object and the settings record are the
// program's only globals, constructed in this order and destroyed in reverse.
#include <string>
#include <vector>

#include "app/app_env-posix.h"
#include "app/uplinker_app.h"
#include "check/inheritance-posix.h"
#include "settings/app_settings.h"

CUplinkerApp theApp;
CAppSettings theSettings;

int main(int argc, char** argv) {
  // Before anything opens a descriptor: what we were given is what the application gets.
  const Inheritance inherited = Inheritance::Record();
  std::vector<std::string> args(argv, argv + argc);
  PosixAppEnv env(&argc, &argv, inherited);
  theApp.InitInstance(env, theSettings, args);
  return theApp.ExitInstance();
}
