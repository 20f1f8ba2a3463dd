// The timeout message window's logic: initialisation, countdown, and the page's ids.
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
  // A click whose innermost element has |id|: "ButtonOK" ends with 1, "ButtonCancel" with 2,
  // "ButtonRetry" asks the view to retry and leaves the window as it is.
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

// Whether the window may go to |uri| when the error page is |error_uri| (both URIs). A page
// from the file system must not become a file browser: when |error_uri| is a file: URI, a
// file: |uri| is allowed only for the error page itself and for files below the error
// page's folder (after percent-decoding and resolving "." and ".."), with no host but
// "localhost". Every other address, http: and https: included, is left to the web engine.
bool MayNavigate(const std::string& error_uri, const std::string& uri);

// The script that gives the error page the run's |report| (JSON) as window.uplinker, run in
// the page's own world before the page's scripts. |report| goes in as a string literal that
// is parsed there, so that no text in it can break out of the script; a report that does
// not parse leaves window.uplinker undefined, as a run without one does.
std::string ReportScript(const std::string& report);

// The script that gives a page already showing the run's |report| anew, run in the page's
// world: window.uplinker is set as by ReportScript, then the page receives a plain
// "uplinker-update" event on window, so that it redraws what it shows of the report. The
// same text serves every engine the page may meet: where events cannot be constructed
// (older document modes of the Windows browser control) the event is made with
// document.createEvent, and where there are no DOM events at all a function the page put
// in window.onuplinkerupdate is called instead. A failing handler breaks nothing here.
std::string ReportUpdateScript(const std::string& report);

#endif  // UPLINKER_UI_HTML_DLG_H_
