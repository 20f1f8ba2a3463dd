#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "check/session_manager.h"

namespace {

const char kLogindName[] = "org.freedesktop.login1";
const char kManagerPath[] = "/org/freedesktop/login1";
const char kManagerInterface[] = "org.freedesktop.login1.Manager";
const char kSessionInterface[] = "org.freedesktop.login1.Session";

// Everything runs on the window's thread, from its main loop; these bound how long a bus or
// a logind that never answers can keep a request out.
constexpr guint kConnectTimeoutMs = 5000;
constexpr gint kCallTimeoutMs = 5000;

// One request: a private connection to the system bus, the request's calls one after the
// other, then the close. A private connection is ours to close, and unlike the shared one it
// never ends the program when the bus goes away.
//
// An operation has at most one asynchronous step out at a time (the connection, a call, or
// the idle that reports a bus address that cannot be had), and that step's callback is what
// frees it once the operation is over. An operation is over once it has finished (its
// request's |done| has run) or once its manager has gone (orphaned: nothing more runs). Over
// but with a step still out, it waits for that step's callback, which then only cleans up:
// connecting can outlast its own bound, since the bus's greeting inside it has a bound of
// its own that cancelling does not shorten.
class Operation {
 public:
  using Connected = std::function<void(Operation&)>;
  // |reply| is null on any error, a reply of another type and a time-out included; then
  // |error| says which.
  using Replied = std::function<void(Operation&, GVariant* reply, const GError* error)>;

  // Connects, then runs |connected|; or finishes with |unreachable| when the bus cannot be
  // reached within the bound. With |ready| (a connection made ahead, still open), runs
  // |connected| on it at once, so that the first call goes out before this returns.
  static void Start(std::set<Operation*>& live, GDBusConnection* ready, Connected connected,
                    std::function<void()> unreachable) {
    auto* op = new Operation(live, std::move(connected), std::move(unreachable));
    if (ready != nullptr && !g_dbus_connection_is_closed(ready)) {
      op->connection_ = G_DBUS_CONNECTION(g_object_ref(ready));
      op->shared_ = true;
      Connected run = std::move(op->connected_);
      run(*op);
      return;
    }
    op->Connect();
  }

  // Calls |method| of logind with |parameters| (floating, consumed) and runs |replied| with
  // the outcome.
  void Call(const char* path, const char* interface, const char* method, GVariant* parameters,
            const char* reply_type, Replied replied) {
    replied_ = std::move(replied);
    outstanding_ = true;
    g_dbus_connection_call(connection_, kLogindName, path, interface, method, parameters,
                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           cancellable_, OnReply, this);
  }

  // Ends the operation and then runs |done|, which may destroy the manager.
  void Finish(const std::function<void()>& done) {
    Retire();
    if (!outstanding_) delete this;
    done();
  }

  // The manager is going: nothing of this operation runs any more.
  void Orphan() {
    live_ = nullptr;
    g_cancellable_cancel(cancellable_);
    if (timeout_ != 0) {
      g_source_remove(timeout_);
      timeout_ = 0;
    }
  }

  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  Operation(std::set<Operation*>& live, Connected connected, std::function<void()> unreachable)
      : live_(&live),
        cancellable_(g_cancellable_new()),
        connected_(std::move(connected)),
        unreachable_(std::move(unreachable)) {
    live.insert(this);
  }

  ~Operation() {
    Retire();
    if (timeout_ != 0) g_source_remove(timeout_);
    if (connection_ != nullptr) {
      // The connection made ahead stays open for the requests after this one.
      if (!shared_) g_dbus_connection_close(connection_, nullptr, nullptr, nullptr);
      g_object_unref(connection_);
    }
    g_object_unref(cancellable_);
  }

  void Retire() {
    if (live_ != nullptr) live_->erase(this);
    live_ = nullptr;
  }

  void Connect() {
    outstanding_ = true;
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) {
      g_idle_add(OnNoAddress, this);
      return;
    }
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable_, OnConnected, this);
    timeout_ = g_timeout_add(kConnectTimeoutMs, OnConnectTimeout, this);
  }

  // The start of every step's callback: true when the operation is over, in which case it
  // has been freed.
  bool Returned() {
    outstanding_ = false;
    if (live_ != nullptr) return false;
    delete this;
    return true;
  }

  void Unreachable() {
    std::function<void()> unreachable = std::move(unreachable_);
    Finish(unreachable);
  }

  static gboolean OnNoAddress(gpointer data) {
    auto* op = static_cast<Operation*>(data);
    if (!op->Returned()) op->Unreachable();
    return G_SOURCE_REMOVE;
  }

  static void OnConnected(GObject*, GAsyncResult* res, gpointer data) {
    auto* op = static_cast<Operation*>(data);
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(res, nullptr);
    if (op->live_ == nullptr && connection != nullptr) {
      // Connected after all, too late: this connection is closed unused.
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
      connection = nullptr;
    }
    if (op->Returned()) return;
    g_source_remove(op->timeout_);
    op->timeout_ = 0;
    if (connection == nullptr) {
      op->Unreachable();
      return;
    }
    op->connection_ = connection;
    Connected connected = std::move(op->connected_);
    connected(*op);
  }

  static gboolean OnConnectTimeout(gpointer data) {
    auto* op = static_cast<Operation*>(data);
    op->timeout_ = 0;
    g_cancellable_cancel(op->cancellable_);
    op->Unreachable();  // the connection's own callback frees the operation
    return G_SOURCE_REMOVE;
  }

  static void OnReply(GObject* source, GAsyncResult* res, gpointer data) {
    auto* op = static_cast<Operation*>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (op->Returned()) return;
    Replied replied = std::move(op->replied_);
    replied(*op, reply, error);  // may free the operation
  }

  std::set<Operation*>* live_;  // the manager's operations; null once over
  GCancellable* cancellable_;
  GDBusConnection* connection_ = nullptr;
  guint timeout_ = 0;         // the connection's bound while connecting
  bool outstanding_ = false;  // a step's callback is still to come
  bool shared_ = false;       // |connection_| is the manager's, made ahead
  Connected connected_;
  std::function<void()> unreachable_;
  Replied replied_;
};

// Finishes |op| with |done|(true) when |reply| came, and with |done|(false) when it did not.
void FinishWithSuccess(Operation& op, GVariant* reply, const std::function<void(bool)>& done) {
  const bool ok = reply != nullptr;
  op.Finish([done, ok] { done(ok); });
}

// The connection that Prepare makes ahead, shared with its callback, which may come after
// the manager has gone.
struct Ahead {
  Ahead() : cancellable(g_cancellable_new()) {}
  ~Ahead() {
    if (connection != nullptr) {
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_object_unref(cancellable);
  }
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  GCancellable* cancellable;
  GDBusConnection* connection = nullptr;
};

class LogindSessionManager : public SessionManager {
 public:
  LogindSessionManager() = default;
  ~LogindSessionManager() override {
    for (Operation* op : std::set<Operation*>(std::move(live_))) op->Orphan();
    if (ahead_) g_cancellable_cancel(ahead_->cancellable);
  }
  LogindSessionManager(const LogindSessionManager&) = delete;
  LogindSessionManager& operator=(const LogindSessionManager&) = delete;

  void Prepare() override {
    if (ahead_) return;
    ahead_ = std::make_shared<Ahead>();
    g_autofree gchar* address =
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    // No address: each request finds that out for itself.
    if (address == nullptr) return;
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, ahead_->cancellable, OnAhead, new std::weak_ptr<Ahead>(ahead_));
  }

  void QueryPermission(PowerAction action,
                       std::function<void(bool reached, std::string answer)> done) override {
    const char* method = action == PowerAction::kReboot ? "CanReboot" : "CanPowerOff";
    Operation::Start(
        live_, Ready(),
        [method, done](Operation& op) {
          op.Call(kManagerPath, kManagerInterface, method, nullptr, "(s)",
                  [done](Operation& op, GVariant* reply, const GError*) {
                    // A logind that does not answer in time counts as one that cannot be
                    // reached.
                    if (reply == nullptr) {
                      op.Finish([done] { done(false, std::string()); });
                      return;
                    }
                    const gchar* text = nullptr;
                    g_variant_get(reply, "(&s)", &text);
                    std::string answer = text;
                    op.Finish([done, answer] { done(true, answer); });
                  });
        },
        [done] { done(false, std::string()); });
  }

  void Request(PowerAction action, std::function<void(bool accepted)> done) override {
    const char* method = action == PowerAction::kReboot ? "Reboot" : "PowerOff";
    Operation::Start(
        live_, Ready(),
        [method, done](Operation& op) {
          // Not interactive: nobody is asked for a password, and applications are not asked
          // whether they agree.
          op.Call(kManagerPath, kManagerInterface, method, g_variant_new("(b)", FALSE), "()",
                  [done](Operation& op, GVariant* reply, const GError*) {
                    FinishWithSuccess(op, reply, done);
                  });
        },
        [done] { done(false); });
  }

  void TerminateOwnSession(std::function<void(bool ended)> done) override {
    Operation::Start(
        live_, Ready(),
        [done](Operation& op) {
          op.Call(kManagerPath, kManagerInterface, "GetSessionByPID",
                  g_variant_new("(u)", static_cast<guint32>(getpid())), "(o)",
                  [done](Operation& op, GVariant* reply, const GError* error) {
                    if (reply != nullptr) {
                      Terminate(op, reply, done);
                      return;
                    }
                    // A logind that does not answer in time counts as one that cannot be
                    // reached: it is not asked again.
                    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
                      op.Finish([done] { done(false); });
                      return;
                    }
                    // A program that a desktop starts in a unit of the user's service manager
                    // belongs to no session itself; the user's desktop session is then the
                    // one to end.
                    op.Call(kManagerPath, kManagerInterface, "GetSession",
                            g_variant_new("(s)", "auto"), "(o)",
                            [done](Operation& op, GVariant* reply, const GError*) {
                              if (reply != nullptr) {
                                Terminate(op, reply, done);
                              } else {
                                op.Finish([done] { done(false); });
                              }
                            });
                  });
        },
        [done] { done(false); });
  }

 private:
  // Ends the session whose object path |session| (an "(o)" reply) names.
  static void Terminate(Operation& op, GVariant* session, const std::function<void(bool)>& done) {
    const gchar* path = nullptr;
    g_variant_get(session, "(&o)", &path);
    op.Call(path, kSessionInterface, "Terminate", nullptr, "()",
            [done](Operation& op, GVariant* reply, const GError*) {
              FinishWithSuccess(op, reply, done);
            });
  }

  static void OnAhead(GObject*, GAsyncResult* res, gpointer data) {
    std::unique_ptr<std::weak_ptr<Ahead>> slot(static_cast<std::weak_ptr<Ahead>*>(data));
    GDBusConnection* connection = g_dbus_connection_new_for_address_finish(res, nullptr);
    if (connection == nullptr) return;
    const std::shared_ptr<Ahead> ahead = slot->lock();
    if (!ahead || g_cancellable_is_cancelled(ahead->cancellable)) {
      g_dbus_connection_close(connection, nullptr, nullptr, nullptr);
      g_object_unref(connection);
      return;
    }
    ahead->connection = connection;
  }

  GDBusConnection* Ready() const { return ahead_ ? ahead_->connection : nullptr; }

  std::set<Operation*> live_;
  std::shared_ptr<Ahead> ahead_;
};

}  // namespace

std::unique_ptr<SessionManager> NewSystemSessionManager() {
  return std::make_unique<LogindSessionManager>();
}
