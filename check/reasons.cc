/*
 * Holds one constant table that gives each reason its code and default sentence, and answers
 * look-ups in both directions. Rows stand in enum order, so going from a Reason to its row is
 * plain indexing, while going from a code to a Reason scans the rows. The sentences for a run
 * start as a copy of the defaults and are then overlaid with the settings' own texts. The table
 * itself never changes, so references into it stay valid for the whole run.
 */
#include "check/reasons.h"

#include "settings/app_settings.h"

namespace {

constexpr std::array<ReasonRow, kReasonCount> kReasons = {{
    {Reason::kNone, "", ""},
    {Reason::kNoInterface, "no-interface", "This computer has no network adapter."},
    {Reason::kNoCarrier, "no-carrier",
     "No network link: the cable is unplugged or no wireless network is joined."},
    {Reason::kNoAddress, "no-address", "The network has given this computer no address."},
    {Reason::kNoRoute, "no-route", "The network has no way out: there is no default gateway."},
    {Reason::kAddressMismatch, "address-mismatch", "This computer is not on the expected network."},
    {Reason::kDnsNoServer, "dns-no-server", "No name server is configured."},
    {Reason::kDnsTimeout, "dns-timeout", "The name servers do not answer."},
    {Reason::kDnsUnknownName, "dns-unknown-name", "The name server does not know the name."},
    {Reason::kDnsFailure, "dns-failure", "The name could not be looked up."},
    {Reason::kPingTimeout, "ping-timeout", "The host does not answer the echo request."},
    {Reason::kPingUnreachable, "ping-unreachable", "The host cannot be reached."},
    {Reason::kPingNotPermitted, "ping-not-permitted", "This computer may not send echo requests."},
    {Reason::kTcpRefused, "tcp-refused", "The server refused the connection."},
    {Reason::kTcpTimeout, "tcp-timeout", "The server does not answer."},
    {Reason::kTcpUnreachable, "tcp-unreachable", "The server cannot be reached."},
    {Reason::kHttpStatus, "http-status", "The web server gave an unexpected answer."},
    {Reason::kPortal, "portal", "This network needs a web login first."},
    {Reason::kProxyAuth, "proxy-auth", "The proxy server asks for a log-on."},
    {Reason::kTlsUntrusted, "tls-untrusted", "The server's certificate is not trusted."},
    {Reason::kTlsClock, "tls-clock",
     "The server's certificate is not valid at this computer's time: the clock may be wrong."},
    {Reason::kTlsFailure, "tls-failure", "The secure connection failed."},
    {Reason::kHttpTimeout, "http-timeout", "The web server does not answer in time."},
}};

// Compares each row's enumerator with its position, so a swapped or repeated row stops the build:
// kNoCarrier has the value 2 and must sit at index 2.
constexpr bool InReasonOrder() {
  for (std::size_t i = 0; i < kReasons.size(); ++i) {
    if (static_cast<std::size_t>(kReasons[i].reason) != i) return false;
  }
  return true;
}
// A missing row leaves a zero-initialised one at the end, whose reason is kNone.
static_assert(InReasonOrder(), "one row for each Reason, in Reason order");

}  // namespace

const std::array<ReasonRow, kReasonCount>& Reasons() {
  return kReasons;
}

// There is no bounds check: |reason| must be an enumerator below kCount.
const ReasonRow& ReasonOf(Reason reason) {
  return kReasons[static_cast<std::size_t>(reason)];
}

Reason ReasonByCode(std::string_view code) {
  if (code.empty()) return Reason::kNone;
  for (const ReasonRow& row : kReasons) {
    // The whole text is compared, so a prefix such as "no" finds nothing.
    if (code == row.code) return row.reason;
  }
  return Reason::kNone;
}

ReasonTexts DefaultReasonTexts() {
  ReasonTexts texts;
  for (const ReasonRow& row : kReasons) texts[static_cast<std::size_t>(row.reason)] = row.text;
  return texts;
}

ReasonTexts ReasonTextsOf(const CAppSettings& settings) {
  ReasonTexts texts = DefaultReasonTexts();
  for (const ReasonRow& row : kReasons) {
    // kNone keeps its empty sentence: its code is never looked up, so no entry can give words to a
    // passing result.
    if (row.reason == Reason::kNone) continue;
    const auto found = settings.Reasons.find(row.code);
    // An entry replaces the default whatever it holds, even an empty text; the log then shows the
    // code without a sentence.
    if (found != settings.Reasons.end())
      texts[static_cast<std::size_t>(row.reason)] = found->second;
  }
  return texts;
}
