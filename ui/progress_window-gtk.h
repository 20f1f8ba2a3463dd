// The progress window in GTK: a frameless 375 x 78 window with a status line and Cancel.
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
  ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args,
                    DlgServices services, GtkMessageBoxes* boxes);
  ~ProgressWindowGtk() override;

  // ProgressView
  void SetIcons() override;
  void SetStatus(const std::string& text) override;
  void DisableCancel() override;
  void MakeTopmost() override;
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
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);

  CUplinkerDlg dlg_;
  GtkMessageBoxes* boxes_;
  GtkWidget* status_ = nullptr;
  GtkWidget* cancel_ = nullptr;
};

#endif  // UPLINKER_UI_PROGRESS_WINDOW_GTK_H_
