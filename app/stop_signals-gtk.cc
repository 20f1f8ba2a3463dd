/*
 * Carries a signal from an asynchronous handler to a callback on the main loop. OnStopSignal
 * stores the number and writes a byte to a pipe; the loop's watch on that pipe runs OnWake, which
 * drains it and calls DeliverNow. With no handler set, the name waits in pending_ until SetHandler
 * schedules DeliverPending.
 */
#include "app/stop_signals-gtk.h"

#include <errno.h>
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace {

// What the handler may touch: a lock-free number and a descriptor.
std::atomic<int> g_arrived{0};
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

void OnStopSignal(int signo) {
  // write may change errno under the code that was interrupted, so it is put back at the end.
  const int saved = errno;
  g_arrived.store(signo);
  const int fd = g_wake_fd.load();
  // A full pipe already holds a wake-up.
  if (fd >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

void SetAction(void (*action)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = action;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int signo : kStopSignals) sigaction(signo, &sa, nullptr);
}

const char* NameOf(int signo) {
  return signo == SIGHUP ? "SIGHUP" : "SIGTERM";
}

}  // namespace

StopSignals::StopSignals() {
  if (g_unix_open_pipe(wake_, FD_CLOEXEC, nullptr)) {
    g_unix_set_fd_nonblocking(wake_[0], TRUE, nullptr);
    g_unix_set_fd_nonblocking(wake_[1], TRUE, nullptr);
    g_wake_fd.store(wake_[1]);
    watch_ = g_unix_fd_add(wake_[0], G_IO_IN, &StopSignals::OnWake, this);
  }
  // Without a pipe the signals are still taken, and DeliverNow still finds them.
  SetAction(&OnStopSignal);
}

StopSignals::~StopSignals() {
  // Ignoring comes first, and the descriptor is withdrawn before the pipe closes, so that a later
  // signal does not write to a closed or reused number.
  SetAction(SIG_IGN);
  g_wake_fd.store(-1);
  if (watch_) g_source_remove(watch_);
  if (pending_idle_) g_source_remove(pending_idle_);
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

const char* StopSignals::TakeArrived() {
  // Reads and clears in one step, so a signal landing in between is not lost. Only the last number
  // is held: SIGHUP followed by SIGTERM before this call yields "SIGTERM" alone.
  const int signo = g_arrived.exchange(0);
  if (signo) return NameOf(signo);
  // Sent, but not yet delivered to any thread.
  sigset_t pending;
  sigemptyset(&pending);
  if (sigpending(&pending) != 0) return nullptr;
  for (int stop : kStopSignals) {
    if (sigismember(&pending, stop)) return NameOf(stop);
  }
  return nullptr;
}

void StopSignals::SetHandler(std::function<void(const char*)> handler) {
  handler_ = std::move(handler);
  if (handler_ && pending_ && !pending_idle_) {
    pending_idle_ = g_idle_add(&StopSignals::DeliverPending, this);
  }
}

void StopSignals::DeliverNow() {
  const char* arrived = TakeArrived();
  if (!arrived) return;
  if (handler_) {
    handler_(arrived);
  } else {
    pending_ = arrived;
  }
}

gboolean StopSignals::OnWake(gint fd, GIOCondition, gpointer self) {
  char buffer[64];
  // Ends when the non-blocking pipe is empty; bytes left behind would wake the loop again at once.
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
  static_cast<StopSignals*>(self)->DeliverNow();
  return G_SOURCE_CONTINUE;
}

gboolean StopSignals::DeliverPending(gpointer data) {
  auto* self = static_cast<StopSignals*>(data);
  // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first; the destructor must
  // not remove it again.
  self->pending_idle_ = 0;
  if (self->handler_ && self->pending_) {
    const char* name = self->pending_;
    self->pending_ = nullptr;
    self->handler_(name);
  }
  return G_SOURCE_REMOVE;
}
