// The lanes' host over detached threads and the GLib default main context, which the window
// and the terminal run both iterate.
#include <glib.h>
#include <pthread.h>
#include <signal.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "check/probe_lane.h"

namespace {

using Task = std::function<void()>;

gboolean RunTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void FreeTask(gpointer data) {
  delete static_cast<Task*>(data);
}

// A one-shot timeout source on the default context. |fire| is moved out before it runs, so
// that the callback may destroy the timer that called it.
class SourceTimer : public LaneHost::Timer {
 public:
  SourceTimer(int ms, Task fire) : fire_(std::move(fire)) {
    source_ = g_timeout_source_new(static_cast<guint>(ms));
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_callback(source_, &SourceTimer::Fire, this, nullptr);
    g_source_attach(source_, nullptr);
  }
  ~SourceTimer() override {
    g_source_destroy(source_);
    g_clear_pointer(&source_, g_source_unref);
  }
  SourceTimer(const SourceTimer&) = delete;
  SourceTimer& operator=(const SourceTimer&) = delete;

 private:
  static gboolean Fire(gpointer data) {
    Task fire = std::move(static_cast<SourceTimer*>(data)->fire_);
    if (fire) fire();  // may delete the timer: nothing of it is touched after this
    return G_SOURCE_REMOVE;
  }

  GSource* source_ = nullptr;
  Task fire_;
};

class MainLoopLaneHost : public LaneHost {
 public:
  bool RunDetached(Task job, std::string& why) override {
    // The job's thread takes no signals: SIGTERM and SIGHUP stay the window's, and a write
    // to a peer that reset the connection fails with EPIPE instead of ending the process.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
      std::thread(std::move(job)).detach();
    } catch (const std::system_error& error) {
      why = std::string("no thread for the probe: ") + error.what();  // EAGAIN: at a limit
      started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
  }

  void Post(Task task) override {
    // An idle source of default priority: it runs on the next turn of the loop, ahead of
    // redraws, and is safe to attach from any thread (attaching wakes the loop).
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &RunTask, new Task(std::move(task)), &FreeTask);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  std::unique_ptr<Timer> After(int ms, Task fire) override {
    return std::make_unique<SourceTimer>(ms, std::move(fire));
  }
};

}  // namespace

std::shared_ptr<LaneHost> NewMainLoopLaneHost() {
  return std::make_shared<MainLoopLaneHost>();
}
