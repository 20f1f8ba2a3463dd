#include "ui/html_dlg.h"

#include <limits>

#include "settings/app_settings.h"
#include "ui/countdown.h"
#include "ui/message_view.h"
#include "ui/uplinker_dlg.h"

// Eleven CR LF lines, tab-indented by depth; the size is part of the page's contract.
const char kLoadingPage[] =
    "<HTML>\r\n"
    "\t<BODY ID=\"CHtmlDlg\" BGCOLOR=\"lightgrey\">\r\n"
    "\t\t<TABLE WIDTH=\"100%\">\r\n"
    "\t\t\t<TR WIDTH=\"100%\" HEIGHT=\"100%\">\r\n"
    "\t\t\t\t<TD ALIGN=\"middle\" VALIGN=\"middle\">\r\n"
    "\t\t\t\t\tLoading...\r\n"
    "\t\t\t\t</TD>\r\n"
    "\t\t\t</TR>\r\n"
    "\t\t</TABLE>\r\n"
    "\t</BODY>\r\n"
    "</HTML>\r\n";
const size_t kLoadingPageSize = sizeof(kLoadingPage) - 1;
static_assert(sizeof(kLoadingPage) - 1 == 221, "the built-in page is 221 bytes");

namespace {

// start + span without overflowing: a clock or a span near the limits must not turn the
// end of the countdown into the distant past.
int64_t CountdownEnd(int64_t start, int64_t span) {
  if (span > 0 && start > std::numeric_limits<int64_t>::max() - span) {
    return std::numeric_limits<int64_t>::max();
  }
  if (span < 0 && start < std::numeric_limits<int64_t>::min() - span) {
    return std::numeric_limits<int64_t>::min();
  }
  return start + span;
}

}  // namespace

CHtmlDlg::CHtmlDlg(const CAppSettings& settings, MessageView& view, Clock& clock)
    : settings_(settings), view_(view), clock_(clock) {}

bool CHtmlDlg::OnInitDialog() {
  const MessageSettings& message = settings_.Message;
  if (message.ErrorURL.empty()) {
    view_.EndDialog(RESULT_NO_ERROR_URL);
    return true;
  }
  if (settings_.General.AlwaysOnTop) view_.MakeTopmost();
  if (message.Width != 0 && message.Height != 0) view_.Resize(message.Width, message.Height);
  if (message.Left != 0 && message.Top != 0) view_.Move(message.Left, message.Top);
  view_.SetCaption(message.Title);
  view_.Navigate(ErrorUrlToUri(message.ErrorURL));
  if (message.Timer <= 0) return true;
  m_spanCountdown = message.Timer;
  m_timeStart = clock_.Now();
  view_.SetTimer(ID_COUNTDOWN_TIMER, 1000);
  return true;
}

void CHtmlDlg::OnTimer(unsigned id) {
  if (id != ID_COUNTDOWN_TIMER) return;
  const int64_t now = clock_.Now();
  const int64_t end = CountdownEnd(m_timeStart, m_spanCountdown);
  if (now <= end) {
    // end - now cannot overflow only when now is not far below a huge end; saturate.
    int64_t remaining;
    if (now < 0 && end > std::numeric_limits<int64_t>::max() + now) {
      remaining = std::numeric_limits<int64_t>::max();
    } else {
      remaining = end - now;
    }
    view_.SetCaption(CountdownCaption(settings_.Message.Title, remaining));
  } else {
    view_.KillTimer(ID_COUNTDOWN_TIMER);
    view_.EndDialog(IDCANCEL);
  }
}

void CHtmlDlg::OnElementClicked(const std::string& id) {
  if (id == "ButtonOK") {
    view_.EndDialog(IDOK);
  } else if (id == "ButtonCancel") {
    view_.EndDialog(IDCANCEL);
  }
}

void CHtmlDlg::OnClose() {
  view_.EndDialog(IDCANCEL);
}

std::string ErrorUrlToUri(const std::string& url) {
  if (url.empty() || url[0] != '/') return url;
  // The characters a file URI's path may carry unescaped; everything else, bytes above
  // 127 included, becomes %XX with upper-case hex digits.
  auto plain = [](unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return true;
    }
    switch (c) {
      case '!':
      case '$':
      case '&':
      case '\'':
      case '(':
      case ')':
      case '*':
      case '+':
      case ',':
      case '-':
      case '.':
      case '/':
      case ':':
      case '=':
      case '@':
      case '_':
      case '~':
        return true;
      default:
        return false;
    }
  };
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (plain(c)) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
  return uri;
}
