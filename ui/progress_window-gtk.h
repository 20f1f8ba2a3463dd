// The progress window in GTK: a window without the window manager's frame, with a 1-px
// border around a 375 x 78 client area that holds the status line and the Cancel button.
//
// Geometry is in GTK's logical pixels (GDK_SCALE multiplies them). The window's own size and
// position are its outer ones, border included: 377 x 80 unless resized, centred on the
// primary monitor's work area unless moved. The window manager adds no frame, so the outer
// top-left corner is the X window's. Its place is passed to the window manager as given,
// negative or off-screen; a window manager may still keep part of a window visible (openbox
// keeps a tenth of it on the screen).
//
// The window takes the focus when it first shows, as new windows do, subject to the window
// manager's focus-stealing rules; keeping it on top never activates it. Escape and the
// window manager's close request are Cancel; Enter and Space press the focused Cancel
// button; Enter with the focus elsewhere does nothing.
//
// The window manager gets the small icon images before the window maps and all of them once
// it has (the whole list is large, and the window manager reads it before framing a window).
// The status line is drawn, not laid out: a new text redraws the line and never resizes
// anything. Its accessible object is a label named by the status text, with a label's Text
// interface.
#ifndef UPLINKER_UI_PROGRESS_WINDOW_GTK_H_
#define UPLINKER_UI_PROGRESS_WINDOW_GTK_H_

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/dialog-gtk.h"
#include "ui/message_box-gtk.h"
#include "ui/portal_process-linux.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

class ProgressWindowGtk : public GtkDialogBase, public ProgressView {
 public:
  // |boxes| are owned by this window while it runs.
  ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args, DlgServices services,
                    GtkMessageBoxes* boxes);
  ~ProgressWindowGtk() override;

  // A stop request (SIGTERM, SIGHUP): the run ends as by Cancel, and the message window and
  // message boxes open over this window close. False, and nothing changes, when the run had
  // ended or acted already.
  bool Stop();
  // How stop requests that have reached the process are handed on at once (the stop
  // signals' DeliverNow): TakePendingInput calls it.
  void SetStopCheck(std::function<void()> check) { stop_check_ = std::move(check); }
  // In hand-over mode, what the process is to become once the window has closed.
  const std::string& HandOverCommandLine() const { return dlg_.HandOverCommandLine(); }

  // ProgressView
  void SetIcons() override;
  void SetStatus(const std::string& status) override;
  void DisableCancel() override;
  void MakeTopmost() override;
  // The controls keep their places: a larger window shows more background, a smaller one
  // cuts them off. The window is never narrower or lower than its border and one pixel of
  // client area, so sizes below 3 px come out as 3 px, and never larger than X can draw,
  // so sizes above 32767 px come out as 32767 px.
  void Resize(int width, int height) override;
  // Places beyond X's 16-bit coordinates come out at -32768 or 32767.
  void Move(int x, int y) override;
  void SetTimer(unsigned id, unsigned ms) override { GtkDialogBase::SetTimer(id, ms); }
  void KillTimer(unsigned id) override { GtkDialogBase::KillTimer(id); }
  // Also closes a message box still open over the run (the echo's, when the time-out came
  // while it showed): the run has ended, and the window goes once the box's own loop returns.
  void EndDialog(int result) override {
    GtkDialogBase::EndDialog(result);
    CloseOtherWindows(window());
  }
  // The page's Retry clicks reach the run while it shows.
  int RunMessageWindow(const CAppSettings& settings) override;
  void CloseMessageWindow() override;
  void UpdateMessageWindow(const std::string& report) override;
  void SetVerdict(const std::string& report, const std::string&) override { report_ = report; }
  // The portal window runs in the helper beside this window, which stays as it is: its
  // Cancel, its timers and the checks go on.
  bool OpenPortalWindow(const std::string& url, const std::string& host,
                        const CAppSettings& settings) override;
  void ClosePortalWindow() override { portal_.Close(); }
  // The stop requests, then every event the display server had sent before the call (one
  // round trip), each handled as the main loop would.
  void TakePendingInput() override;

 protected:
  GtkWidget* CreateWindow() override;
  void OnInitDialog() override;
  void OnTimer(unsigned id) override { dlg_.OnTimer(id); }
  // As a lost display: one line, exit 255; nothing started, no failure action.
  void OnWindowDestroyed() override;

 private:
  static void OnCancelButton(GtkButton*, gpointer self);
  static gboolean OnDelete(GtkWidget* window, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);
  static gboolean OnMapped(GtkWidget* window, GdkEvent*, gpointer self);
  static gboolean SetAllIcons(gpointer self);
  static gboolean OnDrawStatus(GtkWidget* widget, cairo_t* cr, gpointer self);

  CUplinkerDlg dlg_;
  GtkMessageBoxes* boxes_;
  GtkCssProvider* css_ = nullptr;
  GtkWidget* client_ = nullptr;
  GtkWidget* status_ = nullptr;
  PangoLayout* status_layout_ = nullptr;
  GtkWidget* cancel_ = nullptr;
  std::function<void()> stop_check_;
  gulong map_handler_ = 0;
  guint icons_idle_ = 0;
  // The report for the error page's window.uplinker, once a time-out told it.
  std::string report_;
  // After dlg_, which it calls: it goes first, and its helper with it.
  PortalProcess portal_;
};

#endif  // UPLINKER_UI_PROGRESS_WINDOW_GTK_H_
