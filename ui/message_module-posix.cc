#include "ui/message_module.h"

#include <gmodule.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "settings/app_settings.h"
#include "ui/html_dlg.h"

namespace {

std::string ExecutableDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return ".";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.find_last_of('/'));
}

MessageWindowEntry LoadEntry() {
  // Beside the executable first (the build tree), then where the package installs it.
  const std::string candidates[] = {ExecutableDir() + "/" UPLINKER_MESSAGE_MODULE_FILE,
                                    UPLINKER_MODULE_DIR "/" UPLINKER_MESSAGE_MODULE_FILE};
  std::string error =
      "no " UPLINKER_MESSAGE_MODULE_FILE " beside the program or in " UPLINKER_MODULE_DIR;
  for (const std::string& file : candidates) {
    if (access(file.c_str(), R_OK) != 0) continue;
    GModule* module = g_module_open(file.c_str(), G_MODULE_BIND_LOCAL);
    if (!module) {
      error = g_module_error() ? g_module_error() : file;
      continue;
    }
    gpointer entry = nullptr;
    if (g_module_symbol(module, UPLINKER_MESSAGE_ENTRY, &entry) && entry) {
      // Kept resident: the web engine cannot be unloaded safely once it has run.
      g_module_make_resident(module);
      return reinterpret_cast<MessageWindowEntry>(entry);
    }
    error = g_module_error() ? g_module_error() : file;
    g_module_close(module);
  }
  // The run goes on as if the window could not be created; say why, once.
  fprintf(stderr, "uplinker: cannot load the message window: %s\n", error.c_str());
  return nullptr;
}

}  // namespace

int RunMessageWindowModule(const CAppSettings& settings, void* owner) {
  // Without a page the window would end before it shows: no need to load the web engine.
  if (settings.Message.ErrorURL.empty()) return RESULT_NO_ERROR_URL;
  // The window opens at most once a run, so the module is looked up where it is needed
  // rather than cached in a static.
  MessageWindowEntry entry = LoadEntry();
  if (!entry) return -1;
  return entry(&settings, owner);
}
