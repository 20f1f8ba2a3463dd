// SIGTERM and SIGHUP as requests to stop the run: a service manager stopping its unit, a
// session ending. The signal handler only notes the signal; the request is handled from the
// main loop, between two events, or at once when the run asks (DeliverNow) before it acts.
#ifndef UPLINKER_APP_STOP_SIGNALS_GTK_H_
#define UPLINKER_APP_STOP_SIGNALS_GTK_H_

#include <glib.h>

#include <functional>

class StopSignals {
 public:
  // Takes both signals over from now on; their default action no longer ends the process.
  StopSignals();
  // Both signals stay taken until the process exits: from here on they are ignored, so that
  // one that comes after the run has acted (a request made, the application started) cannot
  // end the process with a code that says otherwise. An application started afterwards gets
  // the default actions back (check/launch-posix.h).
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // |handler| runs, on the main loop, for each signal that arrives while it is set, with the
  // signal's name ("SIGTERM"). A signal that came while none was set is handed to the next
  // handler on the main loop's next turn, never from inside this call (whoever sets it may
  // not be ready for it yet). An empty function unsets it.
  void SetHandler(std::function<void(const char*)> handler);

  // Hands a signal that has reached the process (or is pending for it) but not yet the
  // main loop to the handler now, before this returns. Nothing when none came or no handler
  // is set.
  void DeliverNow();

 private:
  static gboolean OnWake(gint fd, GIOCondition, gpointer self);
  static gboolean DeliverPending(gpointer self);
  // The signal that came last and was not yet handed on, or null; takes it.
  static const char* TakeArrived();

  std::function<void(const char*)> handler_;
  const char* pending_ = nullptr;
  int wake_[2] = {-1, -1};
  guint watch_ = 0;
  guint pending_idle_ = 0;
};

#endif  // UPLINKER_APP_STOP_SIGNALS_GTK_H_
