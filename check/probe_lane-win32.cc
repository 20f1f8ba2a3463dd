// The lanes' host over detached threads and a message-only window of the thread that made
// it, whose message loop (the modal windows' and the message boxes') runs the posted tasks
// and the timers.
#include <windows.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "check/main_thread-win32.h"
#include "check/probe_lane.h"

namespace {

using Task = std::function<void()>;

// One-shot: destroying it cancels it, and does nothing once its queue has gone.
class QueueTimer : public LaneHost::Timer {
 public:
  QueueTimer(std::weak_ptr<MainThreadQueue> queue, UINT_PTR id)
      : queue_(std::move(queue)), id_(id) {}
  ~QueueTimer() override {
    if (const std::shared_ptr<MainThreadQueue> queue = queue_.lock()) queue->Cancel(id_);
  }
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;

 private:
  std::weak_ptr<MainThreadQueue> queue_;
  UINT_PTR id_;
};

class WindowLaneHost : public LaneHost {
 public:
  explicit WindowLaneHost(std::shared_ptr<MainThreadQueue> queue)
      : queue_(std::move(queue)), poster_(queue_->poster()), thread_(GetCurrentThreadId()) {}
  // A job that outlives the probes may let the host go on its own thread; the window is its
  // thread's to destroy, so it goes from there, as the last task the queue runs.
  ~WindowLaneHost() override {
    if (GetCurrentThreadId() == thread_) return;
    std::shared_ptr<MainThreadQueue> queue = std::move(queue_);
    poster_.Post([queue]() mutable { queue.reset(); });
  }
  WindowLaneHost(const WindowLaneHost&) = delete;
  WindowLaneHost& operator=(const WindowLaneHost&) = delete;

  bool RunDetached(Task job, std::string& why) override {
    try {
      std::thread(std::move(job)).detach();
      return true;
    } catch (const std::system_error& error) {
      why = std::string("no thread for the probe: ") + error.what();
      return false;
    }
  }

  void Post(Task task) override { poster_.Post(std::move(task)); }

  std::unique_ptr<Timer> After(int ms, Task fire) override {
    const UINT_PTR id = queue_->After(static_cast<unsigned>(ms), std::move(fire));
    return std::make_unique<QueueTimer>(queue_, id);
  }

 private:
  std::shared_ptr<MainThreadQueue> queue_;
  MainThreadQueue::Poster poster_;
  DWORD thread_;
};

}  // namespace

std::shared_ptr<LaneHost> NewMainLoopLaneHost() {
  std::shared_ptr<MainThreadQueue> queue = MainThreadQueue::Create();
  if (!queue) return nullptr;
  return std::make_shared<WindowLaneHost>(std::move(queue));
}
