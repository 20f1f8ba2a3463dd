/*
 * Builds the objects a run works with, with one log behind both the launcher and the session
 * manager, and closes the run's account once the window is done.
 */
#include "app/run_services-posix.h"

#include "app/service_notify-linux.h"
#include "base/message_box.h"
#include "check/launch-posix.h"
#include "check/probes.h"
#include "check/session_manager.h"

// Members are built in the order the header declares them: log_ needs sink_ and notifier_, and
// both wrappers need log_.
PosixRunServices::PosixRunServices(const Inheritance& inherited, MessageBoxes& boxes)
    : boxes_(boxes),
      probes_(NewSystemProbes()),
      spawn_(NewSpawnLauncher(inherited)),
      notifier_(SdNotifier::FromEnvironment()),
      report_(NewSystemReportWriter()),
      log_(std::make_unique<SystemRunLog>(sink_, notifier_.get())),
      logind_(NewSystemSessionManager()),
      launcher_(std::make_unique<LoggedLauncher>(*spawn_, *log_)),
      sessions_(std::make_unique<LoggedSessions>(*logind_, *log_)) {
  log_->SetReportWriter(report_.get());
}

PosixRunServices::~PosixRunServices() = default;

DlgServices PosixRunServices::Services() {
  return DlgServices{probes_.get(), launcher_.get(), sessions_.get(), &boxes_, log_.get()};
}

int PosixRunServices::Finish(int window_result, const std::string& hand_over) {
  const int exit_code =
      hand_over.empty() ? window_result : HandOverApplication(*launcher_, boxes_, hand_over);
  // Logged last, so a failed hand-over is recorded with its own code, not the window's.
  log_->Ended(exit_code);
  return exit_code;
}
