// What the message window's logic asks of the window that hosts the web view.
#ifndef UPLINKER_UI_MESSAGE_VIEW_H_
#define UPLINKER_UI_MESSAGE_VIEW_H_

#include <string>

class MessageView {
 public:
  virtual ~MessageView() = default;
  virtual void MakeTopmost() = 0;
  // Outer size, frame and title bar included, in pixels.
  virtual void Resize(int width, int height) = 0;
  // Outer top-left corner in screen pixels.
  virtual void Move(int x, int y) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Sends the web view to |url| (already a URI); does not wait for the page.
  virtual void Navigate(const std::string& url) = 0;
  virtual void SetTimer(unsigned id, unsigned ms) = 0;
  virtual void KillTimer(unsigned id) = 0;
  virtual void EndDialog(int result) = 0;
  // The page's Retry element was clicked: the window stays, and the program is told, which
  // tries its checks again. Nothing where no program listens.
  virtual void Retry() {}
};

// The calendar clock in whole seconds since 1970.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual long long Now() = 0;
};

#endif  // UPLINKER_UI_MESSAGE_VIEW_H_
