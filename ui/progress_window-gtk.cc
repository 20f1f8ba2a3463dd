#include "ui/progress_window-gtk.h"

#include <utility>

#include "ui/message_module.h"

namespace {

// The template's 250 x 48 dialog units at 96 DPI; GTK scales logical pixels itself.
constexpr int kClientWidth = 375;
constexpr int kClientHeight = 78;
constexpr int kBorder = 1;

const char kCss[] =
    "window.uplinker-progress { border: 1px solid #646464; }\n"
    "frame.uplinker-status > border { border: 1px solid #a0a0a0; }\n";

}  // namespace

ProgressWindowGtk::ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args,
                                     DlgServices services, GtkMessageBoxes* boxes)
    : dlg_(settings, std::move(args), *this, services), boxes_(boxes) {}

ProgressWindowGtk::~ProgressWindowGtk() { boxes_->set_main_window(nullptr); }

void ProgressWindowGtk::OnInitDialog() {
  boxes_->set_main_window(window());
  dlg_.OnInitDialog();
}

GtkWidget* ProgressWindowGtk::CreateWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return nullptr;
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_title(GTK_WINDOW(window), "");
  gtk_style_context_add_class(gtk_widget_get_style_context(window), "uplinker-progress");

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window),
                                            GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kClientWidth, kClientHeight);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget* frame = gtk_frame_new(nullptr);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "uplinker-status");
  gtk_widget_set_size_request(frame, 354, 23);
  status_ = gtk_label_new("Status");
  // Without a one-character width the label would grow the window to fit its text.
  gtk_label_set_width_chars(GTK_LABEL(status_), 1);
  gtk_label_set_max_width_chars(GTK_LABEL(status_), 1);
  gtk_label_set_ellipsize(GTK_LABEL(status_), PANGO_ELLIPSIZE_END);
  gtk_label_set_single_line_mode(GTK_LABEL(status_), TRUE);
  gtk_label_set_xalign(GTK_LABEL(status_), 0.5);
  gtk_container_add(GTK_CONTAINER(frame), status_);
  gtk_fixed_put(GTK_FIXED(fixed), frame, 10, 11);

  cancel_ = gtk_button_new_with_label("Cancel");
  gtk_widget_set_size_request(cancel_, 75, 26);
  gtk_widget_set_can_default(cancel_, FALSE);
  gtk_fixed_put(GTK_FIXED(fixed), cancel_, 148, 41);

  g_signal_connect(cancel_, "clicked", G_CALLBACK(OnCancelButton), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  gtk_window_set_default_size(GTK_WINDOW(window), kClientWidth + 2 * kBorder,
                              kClientHeight + 2 * kBorder);
  gtk_widget_grab_focus(cancel_);
  return window;
}

void ProgressWindowGtk::OnCancelButton(GtkButton*, gpointer self) {
  static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
}

gboolean ProgressWindowGtk::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // The window manager's close request is a Cancel; the window itself goes with the run.
  static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
  return TRUE;
}

gboolean ProgressWindowGtk::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  switch (event->keyval) {
    case GDK_KEY_Escape:
      static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Enter must neither end the run as a success nor press the focused Cancel button.
      return TRUE;
    default:
      return FALSE;
  }
}

void ProgressWindowGtk::SetIcons() {
  gtk_window_set_icon_name(window(), "uplinker");
}

void ProgressWindowGtk::SetStatus(const std::string& text) {
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
  // The window has no title bar; its title names it in taskbars and window lists, and there
  // the status says more than an empty caption would.
  gtk_window_set_title(window(), text.c_str());
}

void ProgressWindowGtk::DisableCancel() { gtk_widget_set_sensitive(cancel_, FALSE); }

void ProgressWindowGtk::MakeTopmost() { gtk_window_set_keep_above(window(), TRUE); }

void ProgressWindowGtk::Resize(int width, int height) {
  // The window has no frame of the window manager's, so its outer size is its own size.
  gtk_window_set_default_size(window(), width, height);
  gtk_window_resize(window(), width, height);
}

void ProgressWindowGtk::Move(int x, int y) {
  gtk_window_set_gravity(window(), GDK_GRAVITY_NORTH_WEST);
  gtk_window_set_position(window(), GTK_WIN_POS_NONE);
  gtk_window_move(window(), x, y);
}

int ProgressWindowGtk::RunMessageWindow(const CAppSettings& settings) {
  return RunMessageWindowModule(settings, window());
}
