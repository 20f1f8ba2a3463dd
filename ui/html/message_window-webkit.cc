// The timeout message window: a dialog whose client area is a web view showing the error
// page. Only the helper program links the web engine; the program starts it when the window
// opens, so the engine never runs in the program's own process.
#include "ui/html/message_window-webkit.h"

#include <errno.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <ctime>
#include <set>
#include <string>
#include <utility>

#include "base/quiet_write-posix.h"
#include "settings/app_settings.h"
#include "ui/dialog-gtk.h"
#include "ui/html_dlg.h"
#include "ui/key_filter.h"
#include "ui/message_request.h"
#include "ui/message_view.h"

// Last: Xlib defines macros (Status, None, Bool) that would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

// The first map of the window: the program counts the window's time from here.
gboolean OnShown(GtkWidget* window, GdkEvent*, gpointer notes) {
  unsigned long xid = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (GDK_IS_X11_WINDOW(gdk_window)) xid = gdk_x11_window_get_xid(gdk_window);
  WriteWithoutWaiting(GPOINTER_TO_INT(notes), MessageShownNote(xid));
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&OnShown), notes);
  return FALSE;
}

// The close box's result (IDCANCEL).
constexpr int kClosedResult = 2;

// The template's 333 x 177 dialog units at 96 DPI.
constexpr int kClientWidth = 500;
constexpr int kClientHeight = 288;

// The click watcher runs in a script world of its own: pages cannot see its message
// handler, so only real (or script-dispatched) clicks that bubble up to the document count.
constexpr char kScriptWorld[] = "uplinker";
constexpr char kClickHandler[] = "uplinkerClick";
constexpr char kClickScript[] =
    "document.addEventListener('click', function (event) {\n"
    "  var target = event.target;\n"
    "  var id = target && typeof target.id === 'string' ? target.id : '';\n"
    "  window.webkit.messageHandlers.uplinkerClick.postMessage(id);\n"
    "}, false);\n";

class SystemClock : public Clock {
 public:
  long long Now() override { return static_cast<long long>(time(nullptr)); }
};

struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

bool ReadFrameExtents(Display* display, Window window, FrameExtents& extents) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  const int status = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type,
                                        &format, &count, &after, &data);
  bool ok = status == Success && type == XA_CARDINAL && format == 32 && count == 4;
  if (ok) {
    const auto* values = reinterpret_cast<const long*>(data);
    extents.left = static_cast<int>(values[0]);
    extents.right = static_cast<int>(values[1]);
    extents.top = static_cast<int>(values[2]);
    extents.bottom = static_cast<int>(values[3]);
  }
  if (data) XFree(data);
  return ok;
}

// The letter a key press stands for, independent of Shift and of the layout group: on a
// non-Latin layout the key labelled N still counts as N, as accelerators do.
unsigned KeyLetter(GtkWidget* widget, const GdkEventKey* event) {
  const guint lower = gdk_keyval_to_lower(event->keyval);
  if (lower >= GDK_KEY_a && lower <= GDK_KEY_z) return lower;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gtk_widget_get_display(widget));
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint n = 0;
  unsigned letter = 0;
  if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &n)) {
    for (gint i = 0; i < n && !letter; ++i) {
      const guint candidate = gdk_keyval_to_lower(keyvals[i]);
      if (keys[i].level == 0 && candidate >= GDK_KEY_a && candidate <= GDK_KEY_z) {
        letter = candidate;
      }
    }
    g_free(keys);
    g_free(keyvals);
  }
  return letter;
}

class MessageWindow : public GtkDialogBase, public MessageView {
 public:
  MessageWindow(const CAppSettings& settings, const MessageRequest& request)
      : dlg_(settings, *this, clock_), request_(request) {}
  ~MessageWindow() override;
  // Where the window says that it is on the screen and reads the program's updates; -1:
  // nowhere. |pending| is what was read of the updates already.
  void SetChannel(int notes, std::string pending) {
    notes_ = notes;
    channel_in_ = std::move(pending);
  }

  // MessageView
  void MakeTopmost() override {
    topmost_ = true;
    gtk_window_set_keep_above(window(), TRUE);
  }
  void Resize(int width, int height) override;
  void Move(int x, int y) override;
  void SetCaption(const std::string& caption) override {
    gtk_window_set_title(window(), DisplayText(caption).c_str());
  }
  void Navigate(const std::string& url) override;
  void SetTimer(unsigned id, unsigned ms) override { GtkDialogBase::SetTimer(id, ms); }
  void KillTimer(unsigned id) override { GtkDialogBase::KillTimer(id); }
  void EndDialog(int result) override { GtkDialogBase::EndDialog(result); }
  void Retry() override {
    if (notes_ >= 0) WriteWithoutWaiting(notes_, kMessageRetryNote);
  }

 protected:
  GtkWidget* CreateWindow() override;
  void OnInitDialog() override;
  void OnTimer(unsigned id) override { dlg_.OnTimer(id); }
  // Ends the helper at once with the close box's result, so that the failure action follows;
  // the web view and everything in the window went with it.
  void OnWindowDestroyed() override { _exit(kClosedResult); }

 private:
  GtkWidget* CreateWebView();
  void ApplyOuterSize();
  void RequestFrameExtents();
  void SetOwner(GdkWindow* gdk_window);
  void SetReport(const std::string& report);
  void ReadUpdates();
  static gboolean OnChannel(gint fd, GIOCondition, gpointer self);

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void OnRealize(GtkWidget*, gpointer self);
  static gboolean OnProperty(GtkWidget*, GdkEventProperty* event, gpointer self);
  static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                gpointer) {
    return TRUE;
  }
  static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  // Printing would open the toolkit's print dialog, a modal run of its own that holds the
  // countdown and the failure action for as long as nobody dismisses it.
  static gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }
  // Full screen would drop the caption with its countdown and the close box.
  static gboolean OnEnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }
  // A file chooser would open the whole file system to whoever stands at the kiosk.
  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  static gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* request, gpointer self);
  static void OnScriptDialogResponse(GtkDialog*, gint response, gpointer self);
  void CloseScriptDialog();
  static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer);

  SystemClock clock_;
  CHtmlDlg dlg_;
  // The owner's window id and place; the owner itself lives in the program's process.
  const MessageRequest& request_;
  GdkWindow* owner_ = nullptr;
  int notes_ = -1;
  // The program's updates: the bytes read and not yet taken as frames, and the watch.
  std::string channel_in_;
  guint channel_watch_ = 0;
  // The document-start script that gives each page the latest report.
  WebKitUserScript* report_script_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool topmost_ = false;
  // The error page waits until the built-in page has finished loading.
  bool loading_builtin_ = true;
  std::string target_;
  // Outer size asked for, and the window manager's frame around the client area.
  int outer_width_ = 0, outer_height_ = 0;
  FrameExtents frame_;
  // Hardware key codes whose press was swallowed: their release is swallowed too.
  std::set<guint16> swallowed_;
  // The page's open alert, confirm or prompt, answered when its window is. A page waits for
  // its answer, so there is at most one.
  WebKitScriptDialog* script_request_ = nullptr;
  GtkWidget* script_dialog_ = nullptr;
  GtkWidget* script_entry_ = nullptr;
};

MessageWindow::~MessageWindow() {
  CloseScriptDialog();
  if (channel_watch_) g_source_remove(channel_watch_);
  if (report_script_) webkit_user_script_unref(report_script_);
  // The view may outlive this object for a moment inside the window's destruction.
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(content_, kClickHandler,
                                                                           kScriptWorld);
    g_object_unref(content_);
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    // Destroying the view only asks its web process to close the page, and a process busy in
    // a page script does not get to that until the engine's watchdog ends it, seconds after
    // this program has gone, still holding our standard error. The window has ended, so the
    // page has nothing left to do: end its process now.
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_));
  }
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
  if (window()) g_signal_handlers_disconnect_by_data(window(), this);
  g_clear_object(&owner_);
}

GtkWidget* MessageWindow::CreateWebView() {
  // Frames reach the window through shared memory instead of DMA-BUF: the DMA-BUF renderer
  // starts Mesa's GL in this process, which costs a quarter of a second before the page shows
  // here and leaves a mesa_shader_cache in the user's cache folder, for a page that is drawn
  // in software anyway. A value the user set stays.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Ephemeral: no cookies, caches or local storage land in the user's folders.
  context_ = webkit_web_context_new_ephemeral();
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownload), nullptr);

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-received::") + kClickHandler).c_str(),
                   G_CALLBACK(OnScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_in_world(content_, kClickHandler,
                                                                       kScriptWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kClickScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      kScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  if (!request_.Report.empty()) SetReport(request_.Report);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  // An error page needs no GPU: software rendering shows it sooner (no GL start-up in the
  // web process, about 180 ms here), keeps working where the GL stack does not, and leaves
  // the GL driver's shader cache alone.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                              content_, "settings", settings, nullptr));
  g_object_unref(settings);

  // No context menu, no new windows, no downloads.
  g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), this);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnEnterFullscreen), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnFileChooser), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(OnKeyRelease), this);
  return view;
}

GtkWidget* MessageWindow::CreateWindow() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return nullptr;
  gtk_window_set_title(GTK_WINDOW(window), "Dialog");
  gtk_window_set_decorated(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // A normal window, owned and modal: window managers force dialogs wholly onto the screen
  // wherever they were asked to go, and place a normal window where it asks when the place
  // is marked as the user's (below). The functions and decorations set on realizing ask for
  // a dialog's title bar and close box, without minimise or maximise; a minimise that the
  // window manager offers all the same is undone (OnWindowState).
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
  // Modal for its owner, which the program disables meanwhile; the owner is another
  // process's window, so it is made transient for it once realized (SetOwner).
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_NORTH_WEST);
  gtk_widget_add_events(window, GDK_PROPERTY_CHANGE_MASK);

  view_ = CreateWebView();
  gtk_widget_set_size_request(view_, kClientWidth, kClientHeight);
  gtk_container_add(GTK_CONTAINER(window), view_);
  gtk_widget_grab_focus(view_);

  g_signal_connect(window, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(window, "realize", G_CALLBACK(OnRealize), this);
  if (notes_ >= 0)
    g_signal_connect(window, "map-event", G_CALLBACK(OnShown), GINT_TO_POINTER(notes_));
  g_signal_connect(window, "property-notify-event", G_CALLBACK(OnProperty), this);
  // The template offers no minimise box, and a minimised window (or owner: the window
  // manager hides the two together) would leave nothing on the screen to end the run with.
  // (The program undoes a minimise of the owner itself.)
  g_signal_connect(window, "window-state-event", G_CALLBACK(OnWindowState), this);

  // Every place is marked as the user's, as the progress window's is: window managers keep
  // those as given, partly off-screen too, where they push a program's own choice back
  // onto the screen.
  GdkGeometry geometry = {};
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_USER_POS);
  // Without a position of its own the window sits at the top-left corner of its owner's
  // client area, which the program measured (it lies inside the owner's border).
  if (request_.HasOwnerOrigin)
    gtk_window_move(GTK_WINDOW(window), request_.OwnerX, request_.OwnerY);

  GBytes* page = g_bytes_new_static(kLoadingPage, kLoadingPageSize);
  webkit_web_view_load_bytes(WEBKIT_WEB_VIEW(view_), page, "text/html", "us-ascii", nullptr);
  g_bytes_unref(page);
  return window;
}

void MessageWindow::SetReport(const std::string& report) {
  // The run's report, in the page's own world before any of its scripts run; a page loaded
  // after an update gets the update's.
  if (report_script_) {
    webkit_user_content_manager_remove_script(content_, report_script_);
    webkit_user_script_unref(report_script_);
  }
  const std::string source = ReportScript(report);
  report_script_ =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, report_script_);
}

void MessageWindow::OnInitDialog() {
  dlg_.OnInitDialog();
  if (notes_ < 0 || ended()) return;
  channel_watch_ = g_unix_fd_add(notes_, G_IO_IN, OnChannel, this);
  ReadUpdates();
}

void MessageWindow::ReadUpdates() {
  MessageFrameKind kind;
  std::string payload;
  for (;;) {
    switch (TakeMessageFrame(channel_in_, kind, payload)) {
      case FrameTaken::kIncomplete:
        return;
      case FrameTaken::kFrame:
        if (kind == MessageFrameKind::kUpdate) {
          SetReport(payload);
          // The page that shows now; not awaited.
          const std::string script = ReportUpdateScript(payload);
          webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view_), script.c_str(), -1, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
          continue;
        }
        break;
      case FrameTaken::kBad:
        break;
    }
    // Out of step with the program: nothing after this can be read as it meant it.
    channel_in_.clear();
    if (channel_watch_) g_source_remove(channel_watch_);
    channel_watch_ = 0;
    return;
  }
}

gboolean MessageWindow::OnChannel(gint fd, GIOCondition, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  char buffer[4096];
  const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  if (n <= 0 || me->ended()) {
    me->channel_watch_ = 0;
    return G_SOURCE_REMOVE;
  }
  me->channel_in_.append(buffer, static_cast<size_t>(n));
  me->ReadUpdates();
  // ReadUpdates has removed the watch when the channel went out of step.
  return me->channel_watch_ ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void MessageWindow::Resize(int width, int height) {
  outer_width_ = width;
  outer_height_ = height;
  ApplyOuterSize();
}

void MessageWindow::ApplyOuterSize() {
  if (outer_width_ == 0 || outer_height_ == 0) return;
  // The outer size includes the window manager's frame; the view takes what is left.
  const int width = std::max(1, outer_width_ - frame_.left - frame_.right);
  const int height = std::max(1, outer_height_ - frame_.top - frame_.bottom);
  gtk_widget_set_size_request(view_, width, height);
}

void MessageWindow::Move(int x, int y) {
  // North-west gravity: the frame's outer corner goes to x, y.
  gtk_window_move(window(), x, y);
}

void MessageWindow::Navigate(const std::string& url) {
  target_ = url;
  if (!loading_builtin_) webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), target_.c_str());
}

void MessageWindow::RequestFrameExtents() {
  // Ask the window manager what frame it will put around the window before it is mapped,
  // so the first frame shown already has the configured outer size.
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window()));
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk_window);
  const Window xid = GDK_WINDOW_XID(gdk_window);
  if (ReadFrameExtents(display, xid, frame_)) return;
  if (!gdk_x11_screen_supports_net_wm_hint(
          gdk_window_get_screen(gdk_window),
          gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return;
  }
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  // The answer is a property on our window; a window manager that is slow to answer only
  // costs a late correction when the property arrives.
  for (int attempt = 0; attempt < 50; ++attempt) {
    XSync(display, False);
    if (ReadFrameExtents(display, xid, frame_)) return;
    g_usleep(2000);
  }
}

void MessageWindow::OnRealize(GtkWidget* widget, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  // Title bar and close box only: window managers that show minimise and maximise buttons
  // for dialogs drop them when the functions are not offered.
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gdk_window, static_cast<GdkWMDecoration>(
                                             GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
  me->SetOwner(gdk_window);
  if (me->outer_width_ == 0 || me->outer_height_ == 0) return;
  me->RequestFrameExtents();
  me->ApplyOuterSize();
}

void MessageWindow::SetOwner(GdkWindow* gdk_window) {
  if (!request_.OwnerXid || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // Null when the owner's window is gone: the window is then a window of its own.
  owner_ = gdk_x11_window_foreign_new_for_display(gdk_window_get_display(gdk_window),
                                                  static_cast<Window>(request_.OwnerXid));
  if (owner_) gdk_window_set_transient_for(gdk_window, owner_);
}

gboolean MessageWindow::OnProperty(GtkWidget* widget, GdkEventProperty* event, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return FALSE;
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return FALSE;
  FrameExtents extents;
  if (!ReadFrameExtents(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), extents)) {
    return FALSE;
  }
  if (extents.left != me->frame_.left || extents.right != me->frame_.right ||
      extents.top != me->frame_.top || extents.bottom != me->frame_.bottom) {
    me->frame_ = extents;
    me->ApplyOuterSize();
  }
  return FALSE;
}

gboolean MessageWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) ||
      !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED)) {
    return FALSE;
  }
  auto* me = static_cast<MessageWindow*>(self);
  if (me->ended()) return FALSE;
  // Both come back, the owner first so that this window stays above it. (A window manager
  // that minimises the two together lets the program bring its own back as well.)
  if (me->owner_) gdk_window_deiconify(me->owner_);
  gtk_window_deiconify(me->window());
  return FALSE;
}

gboolean MessageWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // The close box; the window itself goes when the modal run returns.
  static_cast<MessageWindow*>(self)->dlg_.OnClose();
  return TRUE;
}

gboolean MessageWindow::OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
  if (!SwallowKey(ctrl, KeyLetter(widget, event))) return FALSE;
  me->swallowed_.insert(event->hardware_keycode);
  return TRUE;
}

gboolean MessageWindow::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
  // Matched by key code: Ctrl may already be up when the letter is let go.
  return static_cast<MessageWindow*>(self)->swallowed_.erase(event->hardware_keycode) > 0;
}

void MessageWindow::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED || !me->loading_builtin_) return;
  me->loading_builtin_ = false;
  if (!me->target_.empty()) webkit_web_view_load_uri(view, me->target_.c_str());
}

void MessageWindow::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                    gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* id = jsc_value_to_string(value);
  const std::string clicked = id ? id : "";
  g_free(id);
  auto* me = static_cast<MessageWindow*>(self);
  if (!me->ended()) me->dlg_.OnElementClicked(clicked);
}

gboolean MessageWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Links, scripts and frames alike: a page from the file system stays in its folder.
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && !MayNavigate(static_cast<MessageWindow*>(self)->target_, uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  // What the view cannot show would become a download; the window saves nothing.
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean MessageWindow::OnScriptDialog(WebKitWebView*, WebKitScriptDialog* request, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  // Handled without a window (the page gets the default answer) once the window has ended,
  // or should a second one come while the first waits.
  if (me->ended() || me->script_request_) return TRUE;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
  const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // The engine's own dialog is titled with the page's address; this one carries the window's
  // caption. It does not block: the countdown and the close box go on while it is open, and
  // it closes with the window.
  GtkWidget* dialog =
      gtk_message_dialog_new(me->window(), GTK_DIALOG_DESTROY_WITH_PARENT,
                             question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                             question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                             DisplayText(webkit_script_dialog_get_message(request)).c_str());
  const char* caption = gtk_window_get_title(me->window());
  gtk_window_set_title(GTK_WINDOW(dialog), caption ? caption : "");
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry),
                       DisplayText(webkit_script_dialog_prompt_get_default_text(request)).c_str());
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_box_pack_end(GTK_BOX(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))),
                     entry, FALSE, FALSE, 0);
    me->script_entry_ = entry;
  }
  if (me->topmost_) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // A group of its own: the modal run holds the input of its group for this window, and the
  // dialog must take clicks and keys while the window stays usable.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(dialog));
  g_object_unref(group);
  g_signal_connect(dialog, "response", G_CALLBACK(OnScriptDialogResponse), me);
  me->script_request_ = webkit_script_dialog_ref(request);
  me->script_dialog_ = dialog;
  gtk_widget_show_all(dialog);
  if (me->script_entry_) gtk_widget_grab_focus(me->script_entry_);
  return TRUE;
}

void MessageWindow::OnScriptDialogResponse(GtkDialog*, gint response, gpointer self) {
  auto* me = static_cast<MessageWindow*>(self);
  WebKitScriptDialog* request = me->script_request_;
  if (!request) return;
  const bool ok = response == GTK_RESPONSE_OK;
  switch (webkit_script_dialog_get_dialog_type(request)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(request, ok);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // No text is the prompt's null answer, as for Cancel.
      if (ok && me->script_entry_) {
        webkit_script_dialog_prompt_set_text(request,
                                             gtk_entry_get_text(GTK_ENTRY(me->script_entry_)));
      }
      break;
    default:
      break;
  }
  me->CloseScriptDialog();
}

void MessageWindow::CloseScriptDialog() {
  if (script_dialog_) {
    GtkWidget* dialog = script_dialog_;
    script_dialog_ = nullptr;
    script_entry_ = nullptr;
    g_signal_handlers_disconnect_by_data(dialog, this);
    gtk_widget_destroy(dialog);
  }
  if (script_request_) {
    // The page gets its answer (or, when the window ends first, the default one) now.
    webkit_script_dialog_close(script_request_);
    webkit_script_dialog_unref(script_request_);
    script_request_ = nullptr;
  }
}

void MessageWindow::OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

}  // namespace

int RunMessageWindow(const MessageRequest& request, int channel, std::string pending) {
  CAppSettings settings;
  settings.Message = request.Message;
  settings.General.AlwaysOnTop = request.AlwaysOnTop;
  MessageWindow window(settings, request);
  window.SetChannel(channel, std::move(pending));
  return window.DoModal(nullptr);
}
