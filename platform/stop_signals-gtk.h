// SIGTERM and SIGHUP as requests to stop the run: a service manager stopping its unit, a
// session ending. They are taken from the main loop (a GLib signal source), so the request
// is handled between two events, never inside a signal handler.
#ifndef UPLINKER_PLATFORM_STOP_SIGNALS_GTK_H_
#define UPLINKER_PLATFORM_STOP_SIGNALS_GTK_H_

#include <glib.h>

#include <functional>

class StopSignals {
 public:
  // Takes both signals over from now on; their default action no longer ends the process.
  StopSignals();
  // Gives both back to the system.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // |handler| runs, on the main loop, for each signal that arrives while it is set, with the
  // signal's name ("SIGTERM"). A signal that came while none was set is handed to the next
  // handler on the main loop's next turn, never from inside this call (whoever sets it may
  // not be ready for it yet). An empty function unsets it.
  void SetHandler(std::function<void(const char*)> handler);

 private:
  static gboolean OnSignal(gpointer data, const char* name);
  static gboolean OnTerm(gpointer self);
  static gboolean OnHup(gpointer self);
  static gboolean DeliverPending(gpointer self);

  std::function<void(const char*)> handler_;
  const char* pending_ = nullptr;
  guint term_ = 0;
  guint hup_ = 0;
  guint pending_idle_ = 0;
};

#endif  // UPLINKER_PLATFORM_STOP_SIGNALS_GTK_H_
