// The countdown caption for every 64-bit number of seconds, and the message window's
// countdown tick for any start, span and clock reading. Input: remaining seconds (8 bytes),
// start, span and now (8 bytes each), then the title.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_util.h"
#include "settings/app_settings.h"
#include "ui/countdown.h"
#include "ui/html_dlg.h"
#include "ui/message_view.h"

namespace {

class FakeView : public MessageView {
 public:
  void MakeTopmost() override {}
  void Resize(int, int) override {}
  void Move(int, int) override {}
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    ++captions_;
  }
  void Navigate(const std::string&) override {}
  void SetTimer(unsigned, unsigned) override {}
  void KillTimer(unsigned) override { ++kills_; }
  void EndDialog(int result) override { result_ = result; }

  std::string caption_;
  int captions_ = 0;
  int kills_ = 0;
  int result_ = 0;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(long long now) : now_(now) {}
  long long Now() override { return now_; }

 private:
  long long now_;
};

// What the caption must be for |remaining| >= 0.
std::string Expected(const std::string& title, int64_t remaining) {
  char text[16];
  std::snprintf(text, sizeof(text), " - %02d:%02d", static_cast<int>(remaining / 60 % 60),
                static_cast<int>(remaining % 60));
  return title + text;
}

bool HasCountdownShape(const std::string& caption, const std::string& title) {
  if (caption.size() != title.size() + 8 || caption.compare(0, title.size(), title) != 0) {
    return false;
  }
  const char* tail = caption.c_str() + title.size();
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return tail[0] == ' ' && tail[1] == '-' && tail[2] == ' ' && digit(tail[3]) && tail[3] <= '5' &&
         digit(tail[4]) && tail[5] == ':' && digit(tail[6]) && tail[6] <= '5' && digit(tail[7]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader input(data, size);
  const int64_t remaining = static_cast<int64_t>(input.Number(8));
  const int64_t start = static_cast<int64_t>(input.Number(8));
  const int64_t span = static_cast<int64_t>(input.Number(8));
  const int64_t now = static_cast<int64_t>(input.Number(8));
  const std::string title = input.Rest();

  // The window only asks for remaining >= 0, but no value may crash or overflow.
  const std::string caption = CountdownCaption(title, remaining);
  FUZZ_CHECK(caption.compare(0, title.size(), title) == 0);
  if (remaining >= 0) FUZZ_CHECK(caption == Expected(title, remaining));

  CAppSettings settings;
  settings.Message.Title = title;
  FakeView view;
  FixedClock clock(now);
  CHtmlDlg dialog(settings, view, clock);
  dialog.m_timeStart = start;
  dialog.m_spanCountdown = span;
  dialog.OnTimer(ID_COUNTDOWN_TIMER + 1);
  FUZZ_CHECK(view.captions_ == 0 && view.result_ == 0);
  dialog.OnTimer(ID_COUNTDOWN_TIMER);
  // Either one caption of the countdown's shape, or the end with Cancel.
  if (view.captions_ == 1) {
    FUZZ_CHECK(HasCountdownShape(view.caption_, title));
    FUZZ_CHECK(view.result_ == 0 && view.kills_ == 0);
  } else {
    FUZZ_CHECK(view.captions_ == 0 && view.result_ == 2 && view.kills_ == 1);
  }
  return 0;
}
