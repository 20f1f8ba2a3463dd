// The run without a display: the same check sequence, launch and failure actions, with the
// status texts and message boxes on standard error.
#include "app/app_env-linux.h"
#include "app/run_services-posix.h"
#include "ui/message_box-term.h"
#include "ui/progress_window-term.h"

int PosixAppEnv::RunWithoutDisplay(CAppSettings& settings, const std::vector<std::string>& args) {
  StderrSink sink;
  TerminalLines lines(sink, StderrSink::IsTerminal());
  TerminalMessageBoxes boxes(lines);
  PosixRunServices run(inherited_, boxes);
  std::string hand_over;
  int result;
  {
    TerminalProgressView view(settings, args, run.Services(), lines);
    view.SetStopCheck([this] { stop_signals_.DeliverNow(); });
    stop_signals_.SetHandler([&](const char* name) {
      // Only a stop that ended the run is its outcome.
      if (view.Stop()) run.Stopped(name);
    });
    result = view.DoModal();
    stop_signals_.SetHandler(nullptr);
    hand_over = view.HandOverCommandLine();
  }
  return run.Finish(result, hand_over);
}
