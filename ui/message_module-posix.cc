#include "ui/message_module.h"

#include <gmodule.h>
#include <limits.h>
#include <unistd.h>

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
  for (const std::string& file : candidates) {
    if (access(file.c_str(), R_OK) != 0) continue;
    // Kept resident: the web engine cannot be unloaded safely once it has run.
    GModule* module = g_module_open(file.c_str(), G_MODULE_BIND_LOCAL);
    if (!module) continue;
    g_module_make_resident(module);
    gpointer entry = nullptr;
    if (g_module_symbol(module, UPLINKER_MESSAGE_ENTRY, &entry) && entry) {
      return reinterpret_cast<MessageWindowEntry>(entry);
    }
    g_module_close(module);
  }
  return nullptr;
}

}  // namespace

int RunMessageWindowModule(const CAppSettings& settings, void* owner) {
  // Without a page the window would end before it shows: no need to load the web engine.
  if (settings.Message.ErrorURL.empty()) return RESULT_NO_ERROR_URL;
  static MessageWindowEntry entry = LoadEntry();
  if (!entry) return -1;
  return entry(&settings, owner);
}
