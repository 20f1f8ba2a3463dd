// The service manager's readiness protocol, through libsystemd's sd_notify: only when the
// service manager asked for it by setting NOTIFY_SOCKET; otherwise nothing is sent. Only
// messages that IsServiceMessage takes are ever sent.
#ifndef UPLINKER_APP_SERVICE_NOTIFY_LINUX_H_
#define UPLINKER_APP_SERVICE_NOTIFY_LINUX_H_

#include <memory>
#include <string>

#include "check/run_log.h"

class SdNotifier : public ServiceNotifier {
 public:
  // Null when NOTIFY_SOCKET is not set.
  static std::unique_ptr<SdNotifier> FromEnvironment();

  void Notify(const std::string& message) override;
};

#endif  // UPLINKER_APP_SERVICE_NOTIFY_LINUX_H_
