// The progress window in GTK: a window without the window manager's frame, with a 1-px
// border around a 375 x 78 client area that holds the status line and the Cancel button.
//
// Geometry is in GTK's logical pixels (GDK_SCALE multiplies them). The window's own size and
// position are its outer ones, border included: 377 x 80 unless resized, centred on the
// primary monitor's work area unless moved. The window manager adds no frame, so the outer
// top-left corner is the X window's.
#ifndef UPLINKER_UI_PROGRESS_WINDOW_GTK_H_
#define UPLINKER_UI_PROGRESS_WINDOW_GTK_H_

#include <string>
#include <vector>

#include "platform/dialog-gtk.h"
#include "ui/message_box-gtk.h"
#include "ui/progress_view.h"
#include "ui/uplinker_dlg.h"

class ProgressWindowGtk : public GtkDialogBase, public ProgressView {
 public:
  // |boxes| are owned by this window while it runs.
  ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args, DlgServices services,
                    GtkMessageBoxes* boxes);
  ~ProgressWindowGtk() override;

  // ProgressView
  void SetIcons() override;
  void SetStatus(const std::string& text) override;
  void DisableCancel() override;
  void MakeTopmost() override;
  // The controls keep their places: a larger window shows more background, a smaller one
  // cuts them off. X11 has no window narrower or lower than the 2-px border, so sizes below
  // that come out as 2 px.
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void SetTimer(unsigned id, unsigned ms) override { GtkDialogBase::SetTimer(id, ms); }
  void KillTimer(unsigned id) override { GtkDialogBase::KillTimer(id); }
  void EndDialog(int result) override { GtkDialogBase::EndDialog(result); }
  int RunMessageWindow(const CAppSettings& settings) override;

 protected:
  GtkWidget* CreateWindow() override;
  void OnInitDialog() override;
  void OnTimer(unsigned id) override { dlg_.OnTimer(id); }

 private:
  static void OnCancelButton(GtkButton*, gpointer self);
  static gboolean OnDelete(GtkWidget* window, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self);

  CUplinkerDlg dlg_;
  GtkMessageBoxes* boxes_;
  GtkCssProvider* css_ = nullptr;
  GtkWidget* client_ = nullptr;
  GtkWidget* status_ = nullptr;
  GtkWidget* cancel_ = nullptr;
};

#endif  // UPLINKER_UI_PROGRESS_WINDOW_GTK_H_
