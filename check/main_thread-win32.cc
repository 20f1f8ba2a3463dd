#include "check/main_thread-win32.h"

#include <utility>

namespace {

constexpr char kWindowClass[] = "UplinkerMainThreadQueue";
constexpr UINT kRunMessage = WM_APP + 2;

}  // namespace

// Shared by the queue and every Poster: the tasks waiting, and whether the window that runs
// them still exists. The window is destroyed only after |closed| is set under the lock, so
// no thread ever posts to a window that has gone.
struct MainThreadQueue::Poster::Inbox {
  std::mutex lock;
  std::deque<Task> tasks;
  HWND window = nullptr;
  bool closed = false;
  // One wake-up message in the window's queue at a time: a burst of posts is one message.
  bool wake_posted = false;

  // The next task, or none once the queue has closed or nothing waits.
  bool Next(Task& task) {
    std::lock_guard<std::mutex> hold(lock);
    if (closed || tasks.empty()) return false;
    task = std::move(tasks.front());
    tasks.pop_front();
    return true;
  }
};

bool MainThreadQueue::Poster::Post(Task task) const {
  if (!inbox_) return false;
  std::lock_guard<std::mutex> hold(inbox_->lock);
  if (inbox_->closed) return false;
  inbox_->tasks.push_back(std::move(task));
  if (!inbox_->wake_posted) {
    inbox_->wake_posted = PostMessageA(inbox_->window, kRunMessage, 0, 0) != FALSE;
  }
  return true;
}

std::unique_ptr<MainThreadQueue> MainThreadQueue::Create() {
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = &MainThreadQueue::WindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.lpszClassName = kWindowClass;
  // Registered once per process; a later queue finds it there.
  if (!RegisterClassA(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return nullptr;
  }
  std::unique_ptr<MainThreadQueue> queue(new MainThreadQueue());
  queue->window_ = CreateWindowExA(0, kWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
  if (!queue->window_) return nullptr;
  queue->inbox_ = std::make_shared<Poster::Inbox>();
  queue->inbox_->window = queue->window_;
  SetWindowLongPtrA(queue->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  return queue;
}

MainThreadQueue::~MainThreadQueue() {
  if (inbox_) {
    std::deque<Task> dropped;
    {
      std::lock_guard<std::mutex> hold(inbox_->lock);
      inbox_->closed = true;
      dropped.swap(inbox_->tasks);
    }
    // What the tasks hold is released here, outside the lock.
  }
  if (window_) {
    SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
    for (const auto& timer : timers_) KillTimer(window_, timer.first);
    DestroyWindow(window_);
  }
}

UINT_PTR MainThreadQueue::After(unsigned ms, Task task) {
  const UINT_PTR id = next_timer_++;
  if (SetTimer(window_, id, ms, nullptr) == 0) return 0;
  timers_.emplace(id, std::move(task));
  return id;
}

void MainThreadQueue::Cancel(UINT_PTR id) {
  if (timers_.erase(id) != 0) KillTimer(window_, id);
}

LRESULT CALLBACK MainThreadQueue::WindowProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  auto* self = reinterpret_cast<MainThreadQueue*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == kRunMessage && self) {
    // A task may destroy the queue, or open a message box whose loop runs the next tasks:
    // the inbox is held here, and the tasks are taken one at a time.
    std::shared_ptr<Poster::Inbox> inbox = self->inbox_;
    {
      std::lock_guard<std::mutex> hold(inbox->lock);
      inbox->wake_posted = false;
    }
    Task task;
    while (inbox->Next(task)) {
      Task run = std::move(task);
      run();
    }
    return 0;
  }
  if (message == WM_TIMER && self) {
    const auto found = self->timers_.find(wparam);
    if (found == self->timers_.end()) return 0;
    KillTimer(window, wparam);
    Task run = std::move(found->second);
    self->timers_.erase(found);
    run();
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}
