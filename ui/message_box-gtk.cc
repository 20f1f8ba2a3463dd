#include "ui/message_box-gtk.h"

std::string ApplicationTitle(const std::string& exe_path) {
  std::string name = exe_path.substr(exe_path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

namespace {

void OnResponse(GtkDialog*, gint, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

void GtkMessageBoxes::Run(GtkWindow* owner, GtkMessageType type, const std::string& text,
                          const std::string& caption) {
  GtkWidget* box = gtk_message_dialog_new(owner, owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                          GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  gulong handler = g_signal_connect(box, "response", G_CALLBACK(OnResponse), loop);
  gtk_widget_show_all(box);
  g_main_loop_run(loop);
  g_signal_handler_disconnect(box, handler);
  g_main_loop_unref(loop);
  gtk_widget_destroy(box);
}

void GtkMessageBoxes::Alert(const std::string& text) {
  Run(main_window_, GTK_MESSAGE_WARNING, text, app_title_);
}

void GtkMessageBoxes::Show(const std::string& text, const std::string& caption) {
  Run(main_window_, GTK_MESSAGE_OTHER, text, caption);
}

void GtkMessageBoxes::ShowUnowned(const std::string& text, const std::string& caption) {
  Run(nullptr, GTK_MESSAGE_OTHER, text, caption);
}
