// Everything a run on Linux reaches the system through, wired together: the probes, the
// launcher, logind, and the run's account in the system log and to the service manager.
#ifndef UPLINKER_APP_RUN_SERVICES_POSIX_H_
#define UPLINKER_APP_RUN_SERVICES_POSIX_H_

#include <memory>
#include <string>

#include "check/run_log-posix.h"
#include "check/run_log.h"
#include "ui/uplinker_dlg.h"

class MessageBoxes;
class Inheritance;
class SdNotifier;

class PosixRunServices {
 public:
  // |inherited| and |boxes| must outlive it.
  PosixRunServices(const Inheritance& inherited, MessageBoxes& boxes);
  ~PosixRunServices();

  // The services for the progress window's logic.
  DlgServices Services();
  // A stop signal arrived (its name).
  void Stopped(const char* signal_name) { log_->Stopped(signal_name); }
  // The end of the run once the window has closed: hands over to |hand_over| when it is not
  // empty (returns only when that failed), and logs the exit code. Returns the exit code.
  int Finish(int window_result, const std::string& hand_over);

 private:
  MessageBoxes& boxes_;
  std::unique_ptr<NetworkProbes> probes_;
  std::unique_ptr<Launcher> spawn_;
  SystemLogSink sink_;
  std::unique_ptr<SdNotifier> notifier_;
  std::unique_ptr<ReportWriter> report_;
  std::unique_ptr<SystemRunLog> log_;
  // Goes before the log: it drops the answers still out, which the log would be told.
  std::unique_ptr<SessionManager> logind_;
  std::unique_ptr<LoggedLauncher> launcher_;
  std::unique_ptr<LoggedSessions> sessions_;
};

#endif  // UPLINKER_APP_RUN_SERVICES_POSIX_H_
