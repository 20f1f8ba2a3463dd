// The dialog base every window of the program is built on: a modal run in a nested main
// loop, EndDialog, and timers by id.
#ifndef UPLINKER_UI_DIALOG_GTK_H_
#define UPLINKER_UI_DIALOG_GTK_H_

#include <gtk/gtk.h>

#include <map>
#include <string>

// |text| as GTK and Pango take it: UTF-8. Bytes that are not UTF-8 (a settings file saved in
// another encoding) become U+FFFD each, where GTK would otherwise warn on every use and leave
// a window untitled.
std::string DisplayText(const std::string& text);

// Asks every other top-level window of the program to close, as its close box would: the
// message window and message boxes end their modal runs.
void CloseOtherWindows(GtkWindow* keep);

class GtkDialogBase {
 public:
  GtkDialogBase() = default;
  // Releases every timer still running and destroys the window.
  virtual ~GtkDialogBase();
  GtkDialogBase(const GtkDialogBase&) = delete;
  GtkDialogBase& operator=(const GtkDialogBase&) = delete;

  // Builds the window, runs OnInitDialog, shows the window (unless it was ended during
  // initialisation) and runs a nested main loop until EndDialog. With |owner|, the window is
  // transient for it and modal, and |owner| takes no input meanwhile. Returns the value
  // passed to EndDialog, or -1 when the window cannot be built.
  int DoModal(GtkWindow* owner);

  // Ends the modal run with |result| once the handler that calls it has returned. Stops
  // every timer of this window. Later calls are ignored.
  void EndDialog(int result);

  // Starts (or restarts) timer |id| with a period of |ms|. Each expiry calls OnTimer(id)
  // once; calls never nest. Expiries wait for the input and drawing that are pending: timers
  // run below GDK's event and redraw priorities. When OnTimer outlasts the period, the
  // expiries that fell due meanwhile coalesce into one call as soon as the pending input and
  // drawing after it have been handled; the rest are dropped. A call that comes a period or
  // more late (the process was stopped and continued) is the only one for the time missed:
  // the next comes a period after it.
  void SetTimer(unsigned id, unsigned ms);
  void KillTimer(unsigned id);

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  bool ended() const { return ended_; }

 protected:
  // Builds the top-level window, not yet shown. Null when it cannot be built.
  virtual GtkWidget* CreateWindow() = 0;
  virtual void OnInitDialog() = 0;
  virtual void OnTimer(unsigned id) = 0;
  // Another client of the display destroyed the window (an X client's XDestroyWindow): the
  // toolkit frees it as this returns, and window() is null from here on. The run cannot
  // count on anything it showed; this must end the modal run or the process.
  virtual void OnWindowDestroyed() = 0;

 private:
  struct TimerSource;
  static const GSourceFuncs kTimerFuncs;
  static gboolean DispatchTimer(GSource* source, GSourceFunc, gpointer);
  static void OnDestroy(GtkWidget* window, gpointer self);
  void KillAllTimers();

  GtkWidget* window_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::map<unsigned, GSource*> timers_;
  bool ended_ = false;
  int result_ = -1;
};

#endif  // UPLINKER_UI_DIALOG_GTK_H_
