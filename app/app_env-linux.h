// Start-up's view of the Linux system: GTK, sockets, /proc/self/exe, the real settings
// sources and the progress window.
#ifndef UPLINKER_APP_APP_ENV_LINUX_H_
#define UPLINKER_APP_APP_ENV_LINUX_H_

#include <memory>

#include "app/stop_signals-gtk.h"
#include "app/uplinker_app.h"
#include "settings/profile.h"
#include "settings/registry.h"

class GtkMessageBoxes;
class Inheritance;

class PosixAppEnv : public AppEnv {
 public:
  // |inherited| is what the process was started with; it must outlive the environment.
  PosixAppEnv(int* argc, char*** argv, const Inheritance& inherited);
  ~PosixAppEnv() override;

  // Fewer than kRunDescriptors free descriptor numbers below RLIMIT_NOFILE, or no room for
  // kRunAddressSpace more bytes of address space (RLIMIT_AS and the like).
  std::string MissingResources() override;
  void SayOnStderr(const std::string& line) override;
  bool InitUi() override;
  bool SocketsAvailable() override;
  std::string ExecutablePath() override;
  void StartupMessage(const std::string& text) override;
  void NoDisplay() override;
  void PrintText(const std::string& text) override;
  // "uplinker: warning: LINE" on standard error; LINE at LOG_WARNING in the system log.
  void Warn(const std::string& line) override;
  bool PathExists(const std::string& path) override;
  // /etc/uplinker/Uplinker.ini, where the package keeps the system's settings file.
  std::string SystemIniPath() override;
  const Profile& Ini() override { return ini_; }
  const Registry& Reg() override { return *registry_; }
  int RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) override;
  // In app_env_terminal-linux.cc.
  int RunWithoutDisplay(CAppSettings& settings, const std::vector<std::string>& args) override;

 private:
  // First, so that a stop request during start-up waits for the progress window.
  StopSignals stop_signals_;
  const Inheritance& inherited_;
  int* argc_;
  char*** argv_;
  bool have_display_ = false;
  FileProfile ini_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<GtkMessageBoxes> boxes_;
};

#endif  // UPLINKER_APP_APP_ENV_LINUX_H_
