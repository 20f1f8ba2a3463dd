// The timeout message window's logic: initialisation, countdown, and the page's two ids.
#ifndef UPLINKER_UI_HTML_DLG_H_
#define UPLINKER_UI_HTML_DLG_H_

#include <cstdint>
#include <string>

class CAppSettings;
class Clock;
class MessageView;

constexpr unsigned ID_COUNTDOWN_TIMER = 100;
constexpr int RESULT_NO_ERROR_URL = 201;

// The built-in page shown before the error page: exactly 221 bytes.
extern const char kLoadingPage[];
extern const size_t kLoadingPageSize;

class CHtmlDlg {
 public:
  CHtmlDlg(const CAppSettings& settings, MessageView& view, Clock& clock);

  // Ends with 201 at once when Message/ErrorURL is empty; otherwise topmost, size, position,
  // caption, navigation and the countdown.
  bool OnInitDialog();
  void OnTimer(unsigned id);
  // A click whose innermost element has |id|: "ButtonOK" ends with 1, "ButtonCancel" with 2.
  void OnElementClicked(const std::string& id);
  // The close box.
  void OnClose();

  int64_t m_timeStart = 0;
  int64_t m_spanCountdown = 0;

 private:
  const CAppSettings& settings_;
  MessageView& view_;
  Clock& clock_;
};

// An ErrorURL as the web view needs it: an absolute path becomes a file:// URI.
std::string ErrorUrlToUri(const std::string& url);

#endif  // UPLINKER_UI_HTML_DLG_H_
