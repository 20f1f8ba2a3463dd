#include "ui/progress_window-gtk.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "check/network_watch.h"
#include "ui/display_watch-gtk.h"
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
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  const bool written = gdk_pixbuf_loader_write(loader, image.png, image.length, nullptr);
  // A loader is closed in every case, also after a failed write.
  const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it returns, and goes when this returns.
  return pixbuf ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr;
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

// X carries positions as 16-bit signed numbers and sizes as 16-bit unsigned ones, and a
// window's drawing surface can be at most 32767 pixels across: settings beyond that reach
// the display clamped, where they would wrap or make the toolkit warn.
constexpr int kMaxCoordinate = 32767;
constexpr int kMinCoordinate = -32768;
constexpr int kMaxExtent = 32767;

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

// Fits |layout| into the status line |widget| and gives the place of its origin in the
// widget: centred on whole pixels the way a label centres its text, so the line looks the
// same, and never above the top edge when the font is taller than the line.
void PlaceStatusLayout(GtkWidget* widget, PangoLayout* layout, double* x, double* y) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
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
  *x = std::floor(left + 0.5 * (inner_width - logical.width) - logical.x);
  *y = std::floor(top + std::max(0.5 * (inner_height - logical.height), 0.0));
}

// The status line's accessible object: a label's role and a label's Text interface over the
// text the line draws, so that a screen reader's text navigation reads it.
struct UplinkerStatusAccessible {
  GtkWidgetAccessible parent;
};
struct UplinkerStatusAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};
// The line itself: a drawing area whose accessible objects are of the type above.
struct UplinkerStatusLine {
  GtkDrawingArea parent;
};
struct UplinkerStatusLineClass {
  GtkDrawingAreaClass parent_class;
};

void uplinker_status_accessible_text_init(AtkTextIface* iface);
G_DEFINE_TYPE_WITH_CODE(UplinkerStatusAccessible, uplinker_status_accessible,
                        GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, uplinker_status_accessible_text_init))
G_DEFINE_TYPE(UplinkerStatusLine, uplinker_status_line, GTK_TYPE_DRAWING_AREA)

void uplinker_status_accessible_init(UplinkerStatusAccessible*) {}
void uplinker_status_accessible_class_init(UplinkerStatusAccessibleClass*) {}
void uplinker_status_line_init(UplinkerStatusLine*) {}
void uplinker_status_line_class_init(UplinkerStatusLineClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass),
                                       uplinker_status_accessible_get_type());
  gtk_widget_class_set_accessible_role(GTK_WIDGET_CLASS(klass), ATK_ROLE_LABEL);
}

constexpr char kLayoutKey[] = "uplinker-status-layout";

// The layout whose text the line draws, or null once the widget has gone.
PangoLayout* StatusLayoutOf(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  return widget ? static_cast<PangoLayout*>(g_object_get_data(G_OBJECT(widget), kLayoutKey))
                : nullptr;
}

const char* StatusTextOf(AtkText* text) {
  PangoLayout* layout = StatusLayoutOf(text);
  return layout ? pango_layout_get_text(layout) : "";
}

gint StatusCharacterCount(AtkText* text) {
  return static_cast<gint>(g_utf8_strlen(StatusTextOf(text), -1));
}

gchar* StatusGetText(AtkText* text, gint start, gint end) {
  const gint count = StatusCharacterCount(text);
  if (end < 0 || end > count) end = count;
  start = std::clamp(start, 0, end);
  return g_utf8_substring(StatusTextOf(text), start, end);
}

gunichar StatusCharacterAt(AtkText* text, gint offset) {
  if (offset < 0 || offset >= StatusCharacterCount(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(StatusTextOf(text), offset));
}

gint StatusCaretOffset(AtkText*) {
  // A label that cannot be selected keeps its caret at the start.
  return 0;
}

// The unit of |granularity| around |offset|, by Pango's boundaries for the drawn text: a
// character, a word or sentence from its start to the next one's, or the whole line (the
// line is one line and one paragraph).
gchar* StatusStringAt(AtkText* text, gint offset, AtkTextGranularity granularity,
                      gint* start_offset, gint* end_offset) {
  const gint count = StatusCharacterCount(text);
  PangoLayout* layout = StatusLayoutOf(text);
  gint start = 0, end = count;
  if (offset < 0 || offset > count || !layout) {
    start = end = 0;
  } else if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
    start = offset;
    end = std::min(offset + 1, count);
  } else if (granularity == ATK_TEXT_GRANULARITY_WORD ||
             granularity == ATK_TEXT_GRANULARITY_SENTENCE) {
    gint n_attrs = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, &n_attrs);
    const bool words = granularity == ATK_TEXT_GRANULARITY_WORD;
    const auto starts_here = [&](gint i) {
      return i < n_attrs && (words ? attrs[i].is_word_start : attrs[i].is_sentence_start);
    };
    start = std::min(offset, count);
    while (start > 0 && !starts_here(start)) --start;
    end = start + 1;
    while (end < count && !starts_here(end)) ++end;
    end = std::min(end, count);
  }
  *start_offset = start;
  *end_offset = end;
  return g_utf8_substring(StatusTextOf(text), start, end);
}

// Where the line's origin and the layout's origin are in |coords|: the screen, the toplevel
// window, or the accessible parent (the client area).
bool StatusOrigin(AtkText* text, AtkCoordType coords, PangoLayout** layout, double* x, double* y) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  *layout = StatusLayoutOf(text);
  if (!widget || !*layout || !gtk_widget_get_realized(widget)) return false;
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GtkWidget* base = coords == ATK_XY_PARENT ? gtk_widget_get_parent(widget) : toplevel;
  int wx = 0, wy = 0;
  if (!base || !gtk_widget_translate_coordinates(widget, base, 0, 0, &wx, &wy)) return false;
  if (coords == ATK_XY_SCREEN) {
    int sx = 0, sy = 0;
    gdk_window_get_origin(gtk_widget_get_window(toplevel), &sx, &sy);
    wx += sx;
    wy += sy;
  }
  PlaceStatusLayout(widget, *layout, x, y);
  *x += wx;
  *y += wy;
  return true;
}

void StatusCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                            AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  PangoLayout* layout = nullptr;
  double ox = 0, oy = 0;
  if (offset < 0 || offset >= StatusCharacterCount(text)) return;
  if (!StatusOrigin(text, coords, &layout, &ox, &oy)) return;
  const char* chars = pango_layout_get_text(layout);
  PangoRectangle rect;
  pango_layout_index_to_pos(
      layout, static_cast<int>(g_utf8_offset_to_pointer(chars, offset) - chars), &rect);
  pango_extents_to_pixels(&rect, nullptr);
  *x = static_cast<gint>(ox) + rect.x;
  *y = static_cast<gint>(oy) + rect.y;
  *width = rect.width;
  *height = rect.height;
}

gint StatusOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  PangoLayout* layout = nullptr;
  double ox = 0, oy = 0;
  if (!StatusOrigin(text, coords, &layout, &ox, &oy)) return -1;
  int index = 0, trailing = 0;
  if (!pango_layout_xy_to_index(layout, static_cast<int>((x - ox) * PANGO_SCALE),
                                static_cast<int>((y - oy) * PANGO_SCALE), &index, &trailing)) {
    return -1;
  }
  return static_cast<gint>(g_utf8_pointer_to_offset(pango_layout_get_text(layout),
                                                    pango_layout_get_text(layout) + index));
}

gint StatusSelectionCount(AtkText*) {
  return 0;
}

void uplinker_status_accessible_text_init(AtkTextIface* iface) {
  iface->get_text = StatusGetText;
  iface->get_character_count = StatusCharacterCount;
  iface->get_character_at_offset = StatusCharacterAt;
  iface->get_caret_offset = StatusCaretOffset;
  iface->get_string_at_offset = StatusStringAt;
  iface->get_character_extents = StatusCharacterExtents;
  iface->get_offset_at_point = StatusOffsetAtPoint;
  iface->get_n_selections = StatusSelectionCount;
}

}  // namespace

ProgressWindowGtk::ProgressWindowGtk(CAppSettings& settings, std::vector<std::string> args,
                                     DlgServices services, GtkMessageBoxes* boxes)
    : dlg_(settings, std::move(args), *this, services),
      boxes_(boxes),
      portal_([this] { dlg_.OnPortalLoaded(); }, [this] { dlg_.OnPortalClosed(); }) {}

ProgressWindowGtk::~ProgressWindowGtk() {
  boxes_->set_main_window(nullptr);
  if (icons_idle_) g_source_remove(icons_idle_);
  if (map_handler_) g_signal_handler_disconnect(window(), map_handler_);
  g_clear_object(&status_layout_);
  g_clear_object(&css_);
}

void ProgressWindowGtk::OnInitDialog() {
  boxes_->set_main_window(window());
  dlg_.OnInitDialog();
  // Listening begins once the check timer runs; the sequence drops the watch when it ends.
  CCheckSequence& sequence = dlg_.sequence();
  sequence.Watch(NewSystemNetworkWatch([&sequence] { sequence.OnNetworkChange(); }));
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
  status_ = GTK_WIDGET(g_object_new(uplinker_status_line_get_type(), nullptr));
  Style(status_, css_, "uplinker-status");
  gtk_widget_set_size_request(status_, kStatusWidth, kStatusHeight);
  // The layout follows the widget's font and direction: Pango lays it out again once the
  // widget's context changes.
  status_layout_ = gtk_widget_create_pango_layout(status_, "Status");
  pango_layout_set_ellipsize(status_layout_, PANGO_ELLIPSIZE_END);
  pango_layout_set_single_paragraph_mode(status_layout_, TRUE);
  g_object_set_data(G_OBJECT(status_), kLayoutKey, status_layout_);
  g_signal_connect(status_, "draw", G_CALLBACK(OnDrawStatus), this);
  // Screen readers read the line as the label it looks like.
  atk_object_set_name(gtk_widget_get_accessible(status_), "Status");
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
    case GDK_KEY_ISO_Enter: {
      // Enter presses the focused push button, as in any dialog: on the focused Cancel it
      // cancels (a greyed button takes no focus). With the focus elsewhere it does nothing;
      // it never ends the run as a success.
      auto* view = static_cast<ProgressWindowGtk*>(self);
      if (gtk_window_get_focus(GTK_WINDOW(window)) == view->cancel_ &&
          gtk_widget_is_sensitive(view->cancel_) && gtk_widget_is_sensitive(window)) {
        view->dlg_.OnCancelClicked();
      }
      return TRUE;
    }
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

  double x = 0, y = 0;
  PlaceStatusLayout(widget, layout, &x, &y);
  gtk_render_layout(context, cr, x, y, layout);
  return FALSE;
}

void ProgressWindowGtk::SetStatus(const std::string& status) {
  const std::string text = DisplayText(status);
  // Only a new text costs a redraw.
  if (text != pango_layout_get_text(status_layout_)) {
    AtkObject* accessible = gtk_widget_get_accessible(status_);
    const gint old_length =
        static_cast<gint>(g_utf8_strlen(pango_layout_get_text(status_layout_), -1));
    pango_layout_set_text(status_layout_, text.c_str(), -1);
    // What a label tells a screen reader when its text changes.
    g_signal_emit_by_name(accessible, "text-changed::delete", 0, old_length);
    g_signal_emit_by_name(accessible, "text-changed::insert", 0,
                          static_cast<gint>(g_utf8_strlen(text.c_str(), -1)));
    atk_object_set_name(accessible, text.c_str());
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
  const auto client = [](int outer) {
    return std::clamp(outer, 2 * kBorder, kMaxExtent) - 2 * kBorder;
  };
  gtk_widget_set_size_request(client_, client(width), client(height));
}

void ProgressWindowGtk::Move(int x, int y) {
  // Negative and off-screen places are passed on as they are, as far as X can carry them.
  gtk_window_move(window(), std::clamp(x, kMinCoordinate, kMaxCoordinate),
                  std::clamp(y, kMinCoordinate, kMaxCoordinate));
}

bool ProgressWindowGtk::Stop() {
  if (!dlg_.OnStopRequest()) return false;
  CloseOtherWindows(window());
  EndMessageProcess(window());
  return true;
}

void ProgressWindowGtk::OnWindowDestroyed() {
  // Nothing of the window may be touched from here on, and the run cannot go on unseen.
  EndForDestroyedWindow();
}

void ProgressWindowGtk::TakePendingInput() {
  if (stop_check_) stop_check_();
  if (ended()) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window()));
  // A key press or a click that the server had taken before this point has been sent to us
  // by the time the round trip returns.
  gdk_display_sync(display);
  while (!ended()) {
    GdkEvent* event = gdk_display_get_event(display);
    if (!event) break;
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

int ProgressWindowGtk::RunMessageWindow(const CAppSettings& settings) {
  return RunMessageProcess(settings, window(), report_, [this] { dlg_.OnRetry(); });
}

void ProgressWindowGtk::CloseMessageWindow() {
  EndMessageProcess(window());
}

void ProgressWindowGtk::UpdateMessageWindow(const std::string& report) {
  UpdateMessageProcess(window(), report);
}

bool ProgressWindowGtk::OpenPortalWindow(const std::string& url, const std::string& host,
                                         const CAppSettings& settings) {
  return portal_.Open(url, host, window(), settings.General.AlwaysOnTop != 0);
}
