// Work handed to the user-interface thread: a message-only window of that thread runs each
// task from its message loop (the modal windows' loops and the message boxes' dispatch it
// like any other window's messages), so that results of other threads, and answers that
// must not come inside the call that asked, arrive between messages, never in the middle
// of a handler.
#ifndef UPLINKER_CHECK_MAIN_THREAD_WIN32_H_
#define UPLINKER_CHECK_MAIN_THREAD_WIN32_H_

#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class MainThreadQueue {
 public:
  using Task = std::function<void()>;

  // What other threads post through. Copyable, and safe to keep after the queue has gone:
  // a task posted then is dropped.
  class Poster {
   public:
    // Any thread. Hands |task| to the queue's thread, where it runs after the tasks posted
    // before it; false (and the task is dropped) once the queue has gone.
    bool Post(Task task) const;

   private:
    friend class MainThreadQueue;
    struct Inbox;
    explicit Poster(std::shared_ptr<Inbox> inbox) : inbox_(std::move(inbox)) {}
    std::shared_ptr<Inbox> inbox_;
  };

  // On the thread whose message loop is to run the tasks. Null when the window cannot be
  // made.
  static std::unique_ptr<MainThreadQueue> Create();
  // Drops every task and timer that has not run. Call on the queue's thread.
  ~MainThreadQueue();
  MainThreadQueue(const MainThreadQueue&) = delete;
  MainThreadQueue& operator=(const MainThreadQueue&) = delete;

  Poster poster() const { return Poster(inbox_); }
  // Post from the queue's own thread: |task| runs from the message loop, never inside the
  // caller.
  void Post(Task task) const { poster().Post(std::move(task)); }
  // The queue's thread: runs |task| once, |ms| from now, unless cancelled first. Returns the
  // id to cancel it by (never 0); 0 when the system has no timer to give.
  UINT_PTR After(unsigned ms, Task task);
  void Cancel(UINT_PTR id);

 private:
  MainThreadQueue() = default;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  std::shared_ptr<Poster::Inbox> inbox_;
  HWND window_ = nullptr;
  std::map<UINT_PTR, Task> timers_;
  UINT_PTR next_timer_ = 1;
};

#endif  // UPLINKER_CHECK_MAIN_THREAD_WIN32_H_
