/*
 * Shows a message box and blocks its caller in a nested main loop until the user responds. Alert,
 * Show and ShowUnowned differ only in the owner, icon and caption they hand to Run.
 */
#include "ui/message_box-gtk.h"

#include "ui/dialog-gtk.h"

namespace {

// The response id is ignored: closing the box counts the same as OK.
void OnResponse(GtkDialog*, gint, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

// Without an owner the box is not modal.
void GtkMessageBoxes::Run(GtkWindow* owner, bool warning, const std::string& text,
                          const std::string& caption) {
  // A plain dialog rather than GtkMessageDialog, which no longer draws an icon.
  GtkWidget* box = gtk_dialog_new_with_buttons(DisplayText(caption).c_str(), owner,
                                               owner ? GTK_DIALOG_MODAL : GtkDialogFlags(0), "_OK",
                                               GTK_RESPONSE_OK, nullptr);
  gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (warning) {
    gtk_box_pack_start(GTK_BOX(row),
                       gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG), FALSE,
                       FALSE, 0);
  }
  GtkWidget* label = gtk_label_new(DisplayText(text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  // Released automatically on return, after the handler that holds its raw pointer is gone.
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  gulong handler = g_signal_connect(box, "response", G_CALLBACK(OnResponse), loop);
  gtk_widget_show_all(box);
  // Other events of the program are still dispatched while this waits.
  g_main_loop_run(loop);
  // Disconnected first, so destroying the box cannot call back into the loop.
  g_signal_handler_disconnect(box, handler);
  gtk_widget_destroy(box);
}

void GtkMessageBoxes::Alert(const std::string& text) {
  Run(main_window_, true, text, app_title_);
}

void GtkMessageBoxes::Show(const std::string& text, const std::string& caption) {
  Run(main_window_, false, text, caption);
}

// The null owner leaves the main window usable.
void GtkMessageBoxes::ShowUnowned(const std::string& text, const std::string& caption) {
  Run(nullptr, false, text, caption);
}
