#include <gio/gio.h>
#include <unistd.h>

#include "check/session_manager.h"

namespace {

const char kLogindName[] = "org.freedesktop.login1";
const char kManagerPath[] = "/org/freedesktop/login1";
const char kManagerInterface[] = "org.freedesktop.login1.Manager";
const char kSessionInterface[] = "org.freedesktop.login1.Session";

// Every step runs on the user-interface thread, so none may block for long.
constexpr guint kConnectTimeoutMs = 5000;
constexpr gint kCallTimeoutMs = 5000;

struct ConnectResult {
  GDBusConnection* connection = nullptr;
  bool done = false;
};

// One private connection to the system bus for the length of one request. A private
// connection is ours to close, and unlike the shared one it never ends the program when the
// bus goes away. The connection is made in a main context of its own, so that the
// connection's callbacks can never run inside the user interface's main loop.
class SystemBus {
 public:
  SystemBus() : context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) return;
    GCancellable* cancellable = g_cancellable_new();
    ConnectResult result;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, OnConnected, &result);
    GSource* timeout = g_timeout_source_new(kConnectTimeoutMs);
    g_source_set_callback(timeout, OnConnectTimeout, cancellable, nullptr);
    g_source_attach(timeout, context_);
    while (!result.done) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
    g_object_unref(cancellable);
    g_free(address);
    connection_ = result.connection;
  }

  ~SystemBus() {
    if (connection_ != nullptr) {
      bool closed = false;
      g_dbus_connection_close(connection_, nullptr, OnClosed, &closed);
      while (!closed) g_main_context_iteration(context_, TRUE);
      // The connection announces its end from an idle callback in this context.
      while (g_main_context_iteration(context_, FALSE)) {
      }
      g_object_unref(connection_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  SystemBus(const SystemBus&) = delete;
  SystemBus& operator=(const SystemBus&) = delete;

  bool connected() const { return connection_ != nullptr; }

  // Calls |method| and returns its reply, or null on any error, a reply of another type
  // included. Takes ownership of a floating |parameters|.
  GVariant* Call(const char* path, const char* interface, const char* method, GVariant* parameters,
                 const char* reply_type) {
    if (connection_ == nullptr) {
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, kLogindName, path, interface, method, parameters, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    return reply;
  }

 private:
  static void OnConnected(GObject*, GAsyncResult* res, gpointer data) {
    auto* result = static_cast<ConnectResult*>(data);
    result->connection = g_dbus_connection_new_for_address_finish(res, nullptr);
    result->done = true;
  }
  static gboolean OnConnectTimeout(gpointer cancellable) {
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable));
    return G_SOURCE_REMOVE;
  }
  static void OnClosed(GObject* source, GAsyncResult* res, gpointer data) {
    g_dbus_connection_close_finish(G_DBUS_CONNECTION(source), res, nullptr);
    *static_cast<bool*>(data) = true;
  }

  GMainContext* context_;
  GDBusConnection* connection_ = nullptr;
};

// Calls a method with no arguments or results; true when it returned without error.
bool CallVoid(SystemBus& bus, const char* path, const char* interface, const char* method,
              GVariant* parameters) {
  GVariant* reply = bus.Call(path, interface, method, parameters, "()");
  if (reply == nullptr) return false;
  g_variant_unref(reply);
  return true;
}

// The object path of a session, from a method that answers with one.
bool SessionPath(SystemBus& bus, const char* method, GVariant* parameters, std::string* path) {
  GVariant* reply = bus.Call(kManagerPath, kManagerInterface, method, parameters, "(o)");
  if (reply == nullptr) return false;
  const gchar* object = nullptr;
  g_variant_get(reply, "(&o)", &object);
  *path = object;
  g_variant_unref(reply);
  return true;
}

class LogindSessionManager : public SessionManager {
 public:
  bool QueryPermission(PowerAction action, std::string* answer) override {
    SystemBus bus;
    GVariant* reply =
        bus.Call(kManagerPath, kManagerInterface,
                 action == PowerAction::kReboot ? "CanReboot" : "CanPowerOff", nullptr, "(s)");
    if (reply == nullptr) return false;
    const gchar* text = nullptr;
    g_variant_get(reply, "(&s)", &text);
    *answer = text;
    g_variant_unref(reply);
    return true;
  }

  bool Request(PowerAction action) override {
    SystemBus bus;
    // Not interactive: nobody is asked for a password, and applications are not asked
    // whether they agree.
    return CallVoid(bus, kManagerPath, kManagerInterface,
                    action == PowerAction::kReboot ? "Reboot" : "PowerOff",
                    g_variant_new("(b)", FALSE));
  }

  bool TerminateOwnSession() override {
    SystemBus bus;
    if (!bus.connected()) return false;
    std::string path;
    // A program that a desktop starts in a unit of the user's service manager belongs to
    // no session itself; the user's desktop session is then the one to end.
    if (!SessionPath(bus, "GetSessionByPID", g_variant_new("(u)", static_cast<guint32>(getpid())),
                     &path) &&
        !SessionPath(bus, "GetSession", g_variant_new("(s)", "auto"), &path)) {
      return false;
    }
    return CallVoid(bus, path.c_str(), kSessionInterface, "Terminate", nullptr);
  }
};

}  // namespace

std::unique_ptr<SessionManager> NewSystemSessionManager() {
  return std::make_unique<LogindSessionManager>();
}
