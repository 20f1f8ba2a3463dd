// A progress view that also tells the run log each status text, so that every text the
// window logic shows reaches the log without a call at each place that shows one.
#ifndef UPLINKER_UI_LOGGED_VIEW_H_
#define UPLINKER_UI_LOGGED_VIEW_H_

#include <string>

#include "check/run_log.h"
#include "ui/progress_view.h"

// |inner|, with every status text also told to |log|. Both must outlive it.
class LoggedView : public ProgressView {
 public:
  LoggedView(ProgressView& inner, RunLog& log) : inner_(inner), log_(log) {}
  void SetIcons() override { inner_.SetIcons(); }
  void SetStatus(const std::string& text) override {
    inner_.SetStatus(text);
    log_.Status(text);
  }
  void DisableCancel() override { inner_.DisableCancel(); }
  void MakeTopmost() override { inner_.MakeTopmost(); }
  void Resize(int width, int height) override { inner_.Resize(width, height); }
  void Move(int x, int y) override { inner_.Move(x, y); }
  void SetTimer(unsigned id, unsigned ms) override { inner_.SetTimer(id, ms); }
  void KillTimer(unsigned id) override { inner_.KillTimer(id); }
  void EndDialog(int result) override { inner_.EndDialog(result); }
  int RunMessageWindow(const CAppSettings& settings) override {
    return inner_.RunMessageWindow(settings);
  }
  void CloseMessageWindow() override { inner_.CloseMessageWindow(); }
  void UpdateMessageWindow(const std::string& report) override {
    inner_.UpdateMessageWindow(report);
  }
  bool OpenPortalWindow(const std::string& url, const std::string& host,
                        const CAppSettings& settings) override {
    return inner_.OpenPortalWindow(url, host, settings);
  }
  void ClosePortalWindow() override { inner_.ClosePortalWindow(); }
  void SetVerdict(const std::string& report, const std::string& line) override {
    inner_.SetVerdict(report, line);
  }
  void TakePendingInput() override { inner_.TakePendingInput(); }

 private:
  ProgressView& inner_;
  RunLog& log_;
};

#endif  // UPLINKER_UI_LOGGED_VIEW_H_
