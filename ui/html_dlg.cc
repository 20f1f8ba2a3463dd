#include "ui/html_dlg.h"

#include <limits>
#include <vector>

#include "base/json_writer.h"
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

bool AsciiIEquals(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return i == a.size() && !b[i];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The local path a file: URI names, decoded and with "." and ".." resolved; false when |uri|
// is not a file: URI or names no local path. The web engine treats a backslash as a slash in
// file: URIs, and the system reads a decoded "%2F" as one, so both separate segments here.
bool FileUriPath(const std::string& uri, std::string& path) {
  const size_t colon = uri.find(':');
  if (colon == std::string::npos || !AsciiIEquals(uri.substr(0, colon), "file")) return false;
  std::string rest = uri.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (rest.compare(0, 2, "//") == 0) {
    const size_t slash = rest.find('/', 2);
    const std::string host =
        rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    if (!host.empty() && !AsciiIEquals(host, "localhost")) return false;
    rest = slash == std::string::npos ? "/" : rest.substr(slash);
  }
  if (rest.empty() || rest[0] != '/') return false;
  std::string decoded;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
        HexValue(rest[i + 2]) >= 0) {
      const char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
      if (c == '\0') return false;
      decoded += c;
      i += 2;
    } else {
      decoded += rest[i];
    }
  }
  std::vector<std::string> segments;
  size_t start = 0;
  while (start <= decoded.size()) {
    size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    const std::string segment = decoded.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  path.clear();
  for (const std::string& segment : segments) path += "/" + segment;
  if (path.empty()) path = "/";
  return true;
}

}  // namespace

bool MayNavigate(const std::string& error_uri, const std::string& uri) {
  std::string error_path;
  if (!FileUriPath(error_uri, error_path)) return true;
  const size_t colon = uri.find(':');
  if (colon == std::string::npos || !AsciiIEquals(uri.substr(0, colon), "file")) return true;
  std::string path;
  if (!FileUriPath(uri, path)) return false;
  if (path == error_path) return true;
  // The folder with its trailing slash: "/site/" for "/site/error.html", "/" for "/error.html".
  const std::string folder = error_path.substr(0, error_path.find_last_of('/') + 1);
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0;
}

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
  } else if (id == "ButtonRetry") {
    view_.Retry();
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

std::string ReportScript(const std::string& report) {
  return "try { window.uplinker = JSON.parse(" + JsonString(report) + "); } catch (e) {}";
}

std::string ReportUpdateScript(const std::string& report) {
  // In a function of its own, so that the page's globals stay as they were.
  return ReportScript(report) +
         " (function () { try { var e = null;"
         " try { e = new Event(\"uplinker-update\"); } catch (x) {}"
         " if (!e && document.createEvent) { e = document.createEvent(\"Event\");"
         " e.initEvent(\"uplinker-update\", false, false); }"
         " if (e && window.dispatchEvent) window.dispatchEvent(e);"
         " else if (typeof window.onuplinkerupdate == \"function\") window.onuplinkerupdate();"
         " } catch (x) {} })();";
}
