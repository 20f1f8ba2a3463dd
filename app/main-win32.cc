// The Windows program's entry point. The application object and the settings record are the
// program's only globals, constructed in this order and destroyed in reverse.
#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "app/app_env-win32.h"
#include "app/uplinker_app.h"
#include "base/wide-win32.h"
#include "settings/app_settings.h"

CUplinkerApp theApp;
CAppSettings theSettings;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // The runtime's argument vector, split from the command line by its own rules, in UTF-8.
  std::vector<std::string> args;
  for (int i = 0; i < __argc; ++i) args.push_back(Utf8(__wargv[i]));
  int code;
  {
    Win32AppEnv env(instance);
    theApp.InitInstance(env, theSettings, args);
    code = theApp.ExitInstance();
  }
  return code;
}
