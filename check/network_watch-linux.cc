// Route, address and link changes from the kernel's routing netlink groups, read by a source
// on the thread's default main context.
#include <glib-unix.h>
#include <glib.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "base/fd-posix.h"
#include "check/network_watch.h"

namespace {

class NetlinkWatch : public NetworkWatch {
 public:
  NetlinkWatch(Fd fd, std::function<void()> on_change)
      : fd_(std::move(fd)), on_change_(std::move(on_change)) {
    source_ = g_unix_fd_source_new(fd_.get(), G_IO_IN);
    g_source_set_callback(source_, G_SOURCE_FUNC(&NetlinkWatch::OnReadable), this, nullptr);
    g_source_attach(source_, nullptr);
  }
  // The source goes before the descriptor it polls.
  ~NetlinkWatch() override {
    g_source_destroy(source_);
    g_clear_pointer(&source_, g_source_unref);
  }
  NetlinkWatch(const NetlinkWatch&) = delete;
  NetlinkWatch& operator=(const NetlinkWatch&) = delete;

 private:
  static gboolean OnReadable(gint, GIOCondition, gpointer self) {
    auto* watch = static_cast<NetlinkWatch*>(self);
    // What the messages say does not matter, only that something changed: read everything
    // queued, so that a burst (a link flapping, several routes at once) is one change. An
    // overrun (ENOBUFS) means changes were lost, which is a change too.
    char buffer[8192];
    bool changed = false;
    for (;;) {
      const ssize_t n = recv(watch->fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && errno == ENOBUFS)) {
        changed = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    if (changed) watch->on_change_();
    return G_SOURCE_CONTINUE;
  }

  Fd fd_;
  std::function<void()> on_change_;
  GSource* source_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkWatch> NewSystemNetworkWatch(std::function<void()> on_change) {
  Fd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
  if (!fd.valid()) return nullptr;
  sockaddr_nl address = {};
  address.nl_family = AF_NETLINK;
  address.nl_groups =
      RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return nullptr;
  return std::make_unique<NetlinkWatch>(std::move(fd), std::move(on_change));
}
