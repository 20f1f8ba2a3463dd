#include "ui/html/portal_window-webkit.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <string>
#include <vector>

#include "base/quiet_write-posix.h"
#include "ui/dialog-gtk.h"
#include "ui/message_request.h"
#include "ui/portal_window.h"

// Last: Xlib defines macros (Status, None, Bool) that would clash with the headers above.
#include <gdk/gdkx.h>

extern char** environ;

namespace {

constexpr char kUntrustedPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Network login</title>"
    "<style>body{font:16px sans-serif;margin:3em;color:#222;background:#fff}</style></head>"
    "<body><p>This page's certificate cannot be trusted, so it was not opened.</p></body></html>";

std::map<std::string, std::string> Environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) env.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return env;
}

// The URL check's proxies, and never the desktop's own settings.
WebKitNetworkProxySettings* NewProxySettings(const PortalProxy& proxy) {
  std::vector<const char*> ignore;
  for (const std::string& host : proxy.ignore) ignore.push_back(host.c_str());
  ignore.push_back(nullptr);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
      proxy.all.empty() ? nullptr : proxy.all.c_str(), ignore.data());
  if (!proxy.http.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "http", proxy.http.c_str());
  if (!proxy.https.empty())
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, "https", proxy.https.c_str());
  return settings;
}

class PortalWindow {
 public:
  PortalWindow(const PortalRequest& request, int notes) : request_(request), notes_(notes) {}
  ~PortalWindow();
  bool Create();
  void Run() { gtk_main(); }

 private:
  GtkWidget* CreateWebView();

  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate*,
                             GTlsCertificateFlags, gpointer);
  static void OnRealize(GtkWidget* widget, gpointer self);
  static void OnDestroy(GtkWidget*, gpointer self);
  // What would leave the kiosk's view: the toolkit's print dialog, a file chooser over the
  // whole file system, full screen without the title and its close box, a context menu
  // with its inspector and "open in new window".
  static gboolean Refuse() { return TRUE; }
  static gboolean OnFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
  }

  const PortalRequest& request_;
  int notes_;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  GdkWindow* owner_ = nullptr;
};

PortalWindow::~PortalWindow() {
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view_));
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  g_clear_object(&context_);
  g_clear_object(&owner_);
}

GtkWidget* PortalWindow::CreateWebView() {
  // As for the message window: frames through shared memory and software drawing, no GL
  // start-up in either process and no shader cache in the user's folders.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // Nothing of the portal's cookies, caches or storage outlives the window.
  context_ = webkit_web_context_new_ephemeral();
  g_signal_connect(context_, "download-started", G_CALLBACK(OnDownload), nullptr);
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
  // A sub-resource whose certificate fails is not loaded; the main frame's is told below.
  webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_FAIL);
  const PortalProxy proxy = PortalProxyFrom(Environment());
  if (proxy.custom) {
    WebKitNetworkProxySettings* settings = NewProxySettings(proxy);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
  } else {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY,
                                                           nullptr);
  }

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_fullscreen(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings, nullptr));
  g_object_unref(settings);

  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsError), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(Refuse), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(Refuse), nullptr);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(Refuse), nullptr);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnFileChooser), nullptr);
  return view;
}

bool PortalWindow::Create() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window_) return false;
  gtk_window_set_title(GTK_WINDOW(window_), DisplayText(PortalWindowTitle(request_.Host)).c_str());
  gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  if (request_.AlwaysOnTop) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
  GdkRectangle area = {0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  const PortalSize size = PortalWindowSize(area.width, area.height);
  gtk_window_set_default_size(GTK_WINDOW(window_), size.width, size.height);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);

  view_ = CreateWebView();
  gtk_container_add(GTK_CONTAINER(window_), view_);
  g_signal_connect(window_, "realize", G_CALLBACK(OnRealize), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(OnDestroy), this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view_), request_.Url.c_str());
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(view_);
  return true;
}

void PortalWindow::OnRealize(GtkWidget* widget, gpointer self) {
  auto* me = static_cast<PortalWindow*>(self);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!me->request_.OwnerXid || !GDK_IS_X11_WINDOW(gdk_window)) return;
  // The owner lives in the program's process; null when its window has gone.
  me->owner_ = gdk_x11_window_foreign_new_for_display(gdk_window_get_display(gdk_window),
                                                      static_cast<Window>(me->request_.OwnerXid));
  if (me->owner_) gdk_window_set_transient_for(gdk_window, me->owner_);
}

void PortalWindow::OnDestroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<PortalWindow*>(self);
  me->window_ = nullptr;
  me->view_ = nullptr;
  gtk_main_quit();
}

gboolean PortalWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // Every frame's documents, redirects included. A new window's goes to "create".
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !PortalMayLoad(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // What the view cannot show, or what asks to be saved, would become a download.
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (webkit_response_policy_decision_is_mime_type_supported(response_decision) &&
      !(disposition && IsAttachment(disposition))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* PortalWindow::OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  // No second window: what a page opens in one loads here instead, if it may load at all.
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && PortalMayLoad(uri) && g_ascii_strcasecmp(uri, "about:blank") != 0) {
    webkit_web_view_load_request(view, request);
  }
  return nullptr;
}

void PortalWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<PortalWindow*>(self);
  // The program tries the checks again: a log-in has often just gone through.
  if (event == WEBKIT_LOAD_FINISHED && me->notes_ >= 0)
    WriteWithoutWaiting(me->notes_, kPortalLoadedNote);
}

gboolean PortalWindow::OnTlsError(WebKitWebView* view, gchar* uri, GTlsCertificate*,
                                  GTlsCertificateFlags, gpointer) {
  // One plain sentence in its place, and no way to go on to the page anyway.
  webkit_web_view_load_alternate_html(view, kUntrustedPage, uri, nullptr);
  return TRUE;
}

}  // namespace

int RunPortalWindow(const PortalRequest& request, int notes) {
  PortalWindow window(request, notes);
  if (!window.Create()) return 1;
  window.Run();
  return 0;
}
