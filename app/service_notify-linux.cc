#include "app/service_notify-linux.h"

#include <stdlib.h>
#include <systemd/sd-daemon.h>

std::unique_ptr<SdNotifier> SdNotifier::FromEnvironment() {
  const char* socket = getenv("NOTIFY_SOCKET");
  if (!socket || !*socket) return nullptr;
  return std::make_unique<SdNotifier>();
}

void SdNotifier::Notify(const std::string& message) {
  // The protocol reads a datagram as lines of assignments: anything else could say more than
  // the caller meant (a second line "READY=1" while the network is down).
  if (!IsServiceMessage(message)) return;
  // The variable stays set: the application is started with the environment as it was
  // given, and a unit may hand readiness over to it.
  sd_notify(0, message.c_str());
}
