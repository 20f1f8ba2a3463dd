// Message boxes as modal GTK message dialogs with one OK button.
#ifndef UPLINKER_UI_MESSAGE_BOX_GTK_H_
#define UPLINKER_UI_MESSAGE_BOX_GTK_H_

#include <gtk/gtk.h>

#include <string>

#include "base/message_box.h"

class GtkMessageBoxes : public MessageBoxes {
 public:
  explicit GtkMessageBoxes(std::string app_title) : app_title_(std::move(app_title)) {}

  // The window that owned boxes belong to; null while there is none.
  void set_main_window(GtkWindow* window) { main_window_ = window; }

  void Alert(const std::string& text) override;
  void Show(const std::string& text, const std::string& caption) override;
  void ShowUnowned(const std::string& text, const std::string& caption) override;

 private:
  void Run(GtkWindow* owner, bool warning, const std::string& text, const std::string& caption);

  std::string app_title_;
  GtkWindow* main_window_ = nullptr;
};

#endif  // UPLINKER_UI_MESSAGE_BOX_GTK_H_
