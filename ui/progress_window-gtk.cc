#include "ui/progress_window-gtk.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/message_process.h"
#include "ui/res/app_icon.h"

namespace {

// The 250 x 48 dialog units of the window at 96 DPI, and its controls, in client pixels.
constexpr int kClientWidth = 375;
constexpr int kClientHeight = 78;
constexpr int kBorder = 1;
constexpr int kStatusX = 10, kStatusY = 11, kStatusWidth = 354, kStatusHeight = 23;
constexpr int kCancelX = 148, kCancelY = 41, kCancelWidth = 75, kCancelHeight = 26;
// The icon images up to this size are what the window manager gets before the window maps.
constexpr int kEarlyIconMaxSize = 48;

// Thin dark lines in the text colour, so that they follow light and dark themes alike. The
// button's theme minimum height would outgrow its 26 px.
const char kCss[] =
    "window.uplinker-progress { border: 1px solid alpha(currentColor, 0.7); }\n"
    ".uplinker-status { border: 1px solid alpha(currentColor, 0.55); }\n"
    "button.uplinker-cancel { min-height: 0; min-width: 0; padding: 0 4px; }\n";

void Style(GtkWidget* widget, GtkCssProvider* css, const char* css_class) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(context, css_class);
}

// One embedded PNG image, or null. The loader is told the format: guessing it from the bytes
// would load the system's whole MIME database first.
GdkPixbuf* DecodePng(const AppIconImage& image) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, image.png, image.length, nullptr);
  // A loader is closed in every case, also after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

// The embedded icon images of |min_size| to |max_size| pixels, as new pixbufs, smallest first.
GList* DecodeIcons(int min_size, int max_size) {
  GList* icons = nullptr;
  for (std::size_t i = kAppIconImageCount; i-- > 0;) {
    const AppIconImage& image = kAppIconImages[i];
    if (image.size < min_size || image.size > max_size) continue;
    if (GdkPixbuf* pixbuf = DecodePng(image)) icons = g_list_prepend(icons, pixbuf);
  }
  return icons;
}

GdkRectangle PrimaryWorkArea() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  GdkRectangle area = {0, 0, 0, 0};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

}  // namespace

ProgressWindowGtk::ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args,
                                     DlgServices services, GtkMessageBoxes* boxes)
    : dlg_(settings, std::move(args), *this, services), boxes_(boxes) {}

ProgressWindowGtk::~ProgressWindowGtk() {
  boxes_->set_main_window(nullptr);
  if (icons_idle_) g_source_remove(icons_idle_);
  if (map_handler_) g_signal_handler_disconnect(window(), map_handler_);
  if (status_layout_) g_object_unref(status_layout_);
  if (css_) g_object_unref(css_);
}

void ProgressWindowGtk::OnInitDialog() {
  boxes_->set_main_window(window());
  dlg_.OnInitDialog();
}

GtkWidget* ProgressWindowGtk::CreateWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return nullptr;
  // A normal window (so it has a taskbar entry and may sit partly off-screen) without the
  // window manager's title bar and frame; its border is its own.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "");

  css_ = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css_, kCss, -1, nullptr);
  Style(window, css_, "uplinker-progress");

  // A layout, unlike a fixed container, does not ask for room for its children, so the
  // window can be made smaller than they are and cuts them off; their places never change.
  client_ = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_size_request(client_, kClientWidth, kClientHeight);
  // The window paints its border under its own edge; the client area sits inside it.
  gtk_widget_set_margin_start(client_, kBorder);
  gtk_widget_set_margin_end(client_, kBorder);
  gtk_widget_set_margin_top(client_, kBorder);
  gtk_widget_set_margin_bottom(client_, kBorder);
  gtk_container_add(GTK_CONTAINER(window), client_);

  // The status changes every second for as long as the program waits. A label would measure
  // its text again and resize on each change; the line is drawn from one layout instead, in a
  // fixed size, so a new text costs a redraw of the line and nothing else. A long text is
  // cut at the end inside the line.
  status_ = gtk_drawing_area_new();
  Style(status_, css_, "uplinker-status");
  gtk_widget_set_size_request(status_, kStatusWidth, kStatusHeight);
  // The layout follows the widget's font and direction: Pango lays it out again once the
  // widget's context changes.
  status_layout_ = gtk_widget_create_pango_layout(status_, "Status");
  pango_layout_set_ellipsize(status_layout_, PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(status_layout_, TRUE);
  g_signal_connect(status_, "draw", G_CALLBACK(OnDrawStatus), this);
  // Screen readers read the line as the label it looks like.
  AtkObject* accessible = gtk_widget_get_accessible(status_);
  atk_object_set_role(accessible, ATK_ROLE_LABEL);
  atk_object_set_name(accessible, "Status");
  gtk_layout_put(GTK_LAYOUT(client_), status_, kStatusX, kStatusY);

  cancel_ = gtk_button_new_with_label("Cancel");
  Style(cancel_, css_, "uplinker-cancel");
  gtk_widget_set_size_request(cancel_, kCancelWidth, kCancelHeight);
  gtk_widget_set_can_default(cancel_, FALSE);
  gtk_layout_put(GTK_LAYOUT(client_), cancel_, kCancelX, kCancelY);

  g_signal_connect(cancel_, "clicked", G_CALLBACK(OnCancelButton), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(OnKeyPress), this);
  gtk_widget_grab_focus(cancel_);

  // Centred for the template's size, before any resize: a resized window keeps this corner.
  // The place is marked as the user's: window managers keep those as given, partly
  // off-screen too, where they push a program's own choice back onto the screen.
  GdkGeometry geometry = {};
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_USER_POS);
  const GdkRectangle area = PrimaryWorkArea();
  const int width = kClientWidth + 2 * kBorder, height = kClientHeight + 2 * kBorder;
  gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_NORTH_WEST);
  gtk_window_move(GTK_WINDOW(window), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
  return window;
}

void ProgressWindowGtk::OnCancelButton(GtkButton*, gpointer self) {
  static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
}

gboolean ProgressWindowGtk::OnDelete(GtkWidget* window, GdkEvent*, gpointer self) {
  // The window manager's close request is a Cancel, but not while the window is disabled as
  // the owner of a modal window. The window itself goes only with the end of the run.
  if (gtk_widget_is_sensitive(window)) {
    static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
  }
  return TRUE;
}

gboolean ProgressWindowGtk::OnKeyPress(GtkWidget* window, GdkEventKey* event, gpointer self) {
  switch (event->keyval) {
    case GDK_KEY_Escape:
      if (gtk_widget_is_sensitive(window)) {
        static_cast<ProgressWindowGtk*>(self)->dlg_.OnCancelClicked();
      }
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      // Enter neither ends the run as a success nor presses the focused Cancel button. Space
      // on the focused button still presses it, as buttons do.
      return TRUE;
    default:
      return FALSE;
  }
}

void ProgressWindowGtk::SetIcons() {
  // The list goes to the window manager as _NET_WM_ICON, so no icon theme is needed. All
  // five images make 96 KB that the window manager reads before it frames the window, which
  // delays the window's first appearance by more than their decoding takes: the small ones,
  // which taskbars show, go first, and the whole list once the window is on the screen.
  GList* icons = DecodeIcons(0, kEarlyIconMaxSize);
  gtk_window_set_icon_list(window(), icons);
  g_list_free_full(icons, g_object_unref);
  if (!map_handler_) {
    map_handler_ = g_signal_connect(window(), "map-event", G_CALLBACK(OnMapped), this);
  }
}

gboolean ProgressWindowGtk::OnMapped(GtkWidget* window, GdkEvent*, gpointer self) {
  auto* view = static_cast<ProgressWindowGtk*>(self);
  g_signal_handler_disconnect(window, view->map_handler_);
  view->map_handler_ = 0;
  // At idle priority, after the window's first frame has been drawn.
  if (!view->icons_idle_) view->icons_idle_ = g_idle_add(&ProgressWindowGtk::SetAllIcons, view);
  return FALSE;
}

gboolean ProgressWindowGtk::SetAllIcons(gpointer self) {
  auto* view = static_cast<ProgressWindowGtk*>(self);
  view->icons_idle_ = 0;
  // The small images the window already has, then the large ones: none is decoded twice.
  // The window's list comes without references of its own; the new list holds one each.
  GList* icons = gtk_window_get_icon_list(view->window());
  g_list_foreach(
      icons, [](gpointer pixbuf, gpointer) { g_object_ref(pixbuf); }, nullptr);
  icons = g_list_concat(icons, DecodeIcons(kEarlyIconMaxSize + 1, G_MAXINT));
  gtk_window_set_icon_list(view->window(), icons);
  g_list_free_full(icons, g_object_unref);
  return G_SOURCE_REMOVE;
}

gboolean ProgressWindowGtk::OnDrawStatus(GtkWidget* widget, cairo_t* cr, gpointer self) {
  PangoLayout* layout = static_cast<ProgressWindowGtk*>(self)->status_layout_;
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  gtk_render_background(context, cr, 0, 0, width, height);
  gtk_render_frame(context, cr, 0, 0, width, height);

  GtkBorder border, padding;
  const GtkStateFlags state = gtk_style_context_get_state(context);
  gtk_style_context_get_border(context, state, &border);
  gtk_style_context_get_padding(context, state, &padding);
  const int left = border.left + padding.left, top = border.top + padding.top;
  const int inner_width = std::max(width - left - border.right - padding.right, 0);
  const int inner_height = std::max(height - top - border.bottom - padding.bottom, 0);
  // Unchanged widths cost nothing; Pango lays the text out again only for a new one.
  pango_layout_set_width(layout, inner_width * PANGO_SCALE);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // Centred on whole pixels the way a label centres its text, so the line looks the same,
  // and never above the top edge when the font is taller than the line.
  const double x = std::floor(left + 0.5 * (inner_width - logical.width) - logical.x);
  const double y = std::floor(top + std::max(0.5 * (inner_height - logical.height), 0.0));
  gtk_render_layout(context, cr, x, y, layout);
  return FALSE;
}

void ProgressWindowGtk::SetStatus(const std::string& status) {
  const std::string text = DisplayText(status);
  // Only a new text costs a redraw.
  if (text != pango_layout_get_text(status_layout_)) {
    pango_layout_set_text(status_layout_, text.c_str(), -1);
    atk_object_set_name(gtk_widget_get_accessible(status_), text.c_str());
    gtk_widget_queue_draw(status_);
  }
  // The window has no title bar; its title names it in taskbars and window lists, and there
  // the status says more than an empty caption would. Each new title is two property
  // changes that the window manager and every taskbar react to.
  const char* title = gtk_window_get_title(window());
  if (!title || text != title) gtk_window_set_title(window(), text.c_str());
}

void ProgressWindowGtk::DisableCancel() {
  gtk_widget_set_sensitive(cancel_, FALSE);
}

void ProgressWindowGtk::MakeTopmost() {
  // Before the window is mapped this only asks for the state; nothing is activated.
  gtk_window_set_keep_above(window(), TRUE);
}

void ProgressWindowGtk::Resize(int width, int height) {
  // The window cannot be resized by the user, so its size is the client's request plus the
  // border; the window manager adds nothing around it.
  gtk_widget_set_size_request(client_, std::max(width - 2 * kBorder, 0),
                              std::max(height - 2 * kBorder, 0));
}

void ProgressWindowGtk::Move(int x, int y) {
  // Negative and off-screen places are passed on as they are.
  gtk_window_move(window(), x, y);
}

int ProgressWindowGtk::RunMessageWindow(const CAppSettings& settings) {
  return RunMessageProcess(settings, window());
}
