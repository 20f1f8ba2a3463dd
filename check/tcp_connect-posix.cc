// The TCP connect probe over POSIX sockets: an asynchronous look-up bounded like the rest,
// then non-blocking connects, one address after another with a head start each, all waited
// for with one poll.
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <list>
#include <vector>

#include "check/tcp_connect.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long an address may try alone before the next one starts beside it: a host whose
// first address is filtered still answers on another one within the budget.
constexpr std::chrono::milliseconds kHeadStart(250);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int MsUntil(Clock::time_point when) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// One look-up of getaddrinfo_a. The resolver's thread writes into it until it is done, so a
// look-up that outlives its attempt is kept until then.
struct Lookup {
  std::string host;
  std::string service;
  addrinfo hints{};
  gaicb request{};

  explicit Lookup(const HostPort& target)
      : host(target.host), service(std::to_string(target.port)) {
    hints.ai_family = target.literal6 ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // A bracketed host is an address, never a name; AI_ADDRCONFIG would hide the IPv6
    // addresses of a host reached over loopback only.
    hints.ai_flags = target.literal6 ? AI_NUMERICHOST : 0;
    request.ar_name = host.c_str();
    request.ar_service = service.c_str();
    request.ar_request = &hints;
  }
  ~Lookup() {
    if (request.ar_result) freeaddrinfo(request.ar_result);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
};

// Starts a connect to |address|. Returns the socket while the connect is under way, or an
// invalid one when it failed at once; sets |connected| when it succeeded at once.
Fd StartConnect(const addrinfo& address, bool& connected) {
  connected = false;
  Fd fd(socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
               address.ai_protocol));
  if (fd.get() < 0) return Fd();
  if (connect(fd.get(), address.ai_addr, address.ai_addrlen) == 0) {
    connected = true;
    return fd;
  }
  if (errno == EINPROGRESS || errno == EINTR) return fd;  // EINTR: the connect goes on
  return Fd();
}

bool ConnectAny(const addrinfo* list, Clock::time_point deadline) {
  std::vector<const addrinfo*> addresses;
  for (const addrinfo* a = list; a; a = a->ai_next) addresses.push_back(a);
  std::vector<Fd> pending;
  size_t next = 0;
  Clock::time_point next_start = Clock::now();
  for (;;) {
    if (Clock::now() >= deadline) return false;
    if (next < addresses.size() && (pending.empty() || Clock::now() >= next_start)) {
      bool connected = false;
      Fd fd = StartConnect(*addresses[next++], connected);
      if (connected) return true;
      if (fd.get() >= 0) {
        pending.push_back(std::move(fd));
        next_start = Clock::now() + kHeadStart;
      }
      continue;
    }
    if (pending.empty()) return false;  // every address refused
    std::vector<pollfd> polled;
    for (const Fd& fd : pending) polled.push_back({fd.get(), POLLOUT, 0});
    const Clock::time_point wake =
        next < addresses.size() ? std::min(next_start, deadline) : deadline;
    const int n = poll(polled.data(), polled.size(), MsUntil(wake));
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    std::vector<Fd> still;
    for (size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].revents == 0) {
        still.push_back(std::move(pending[i]));
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (getsockopt(polled[i].fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
        return true;  // accepted; the socket closes as |pending| goes
      }
    }
    pending = std::move(still);
  }
}

class PosixTcpConnectProbe : public TcpConnectProbe {
 public:
  ~PosixTcpConnectProbe() override {
    for (auto& lookup : abandoned_) {
      if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) {
        // Still in the resolver's hands at exit: it may yet write into the request, so the
        // request must outlive us. The process ends next; this is its only leak.
        lookup.release();
      }
    }
  }

  bool CanConnect(const std::string& host_port) override {
    Reap();
    HostPort target;
    std::string why;
    if (!ParseHostPort(host_port, target, why)) return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectBudgetMs);

    auto lookup = std::make_unique<Lookup>(target);
    gaicb* requests[] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) return false;
    int state;
    for (;;) {
      const int ms = MsUntil(deadline);
      const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
      const int rc = gai_suspend(requests, 1, &wait);
      state = gai_error(&lookup->request);
      if (state != EAI_INPROGRESS || rc == EAI_AGAIN || ms == 0) break;
    }
    if (state == EAI_INPROGRESS) {
      if (gai_cancel(&lookup->request) == EAI_NOTCANCELED) abandoned_.push_back(std::move(lookup));
      return false;
    }
    if (state != 0) return false;
    return ConnectAny(lookup->request.ar_result, deadline);
  }

 private:
  // Frees the abandoned look-ups that have ended since.
  void Reap() {
    abandoned_.remove_if(
        [](const std::unique_ptr<Lookup>& l) { return gai_error(&l->request) != EAI_INPROGRESS; });
  }

  std::list<std::unique_ptr<Lookup>> abandoned_;
};

}  // namespace

std::unique_ptr<TcpConnectProbe> NewTcpConnectProbe() {
  return std::make_unique<PosixTcpConnectProbe>();
}
