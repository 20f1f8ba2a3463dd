// Why a check fails, as one table of reason codes. A failing probe result names one
// (check/probes.h); the log, the journal's UPLINKER_REASON field, the report, the error
// page's window.uplinker and the status line read the same row. The codes are stable: an
// administrator's [Reasons] section and the error page's script key on them.
#ifndef UPLINKER_CHECK_REASONS_H_
#define UPLINKER_CHECK_REASONS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// kNone is no reason: a passing result, or a failure the probe could not explain. kCount
// sizes the table.
enum class Reason {
  kNone,
  // The connected state.
  kNoInterface,  // no interface but loopback
  kNoCarrier,    // interfaces, none with a link
  kNoAddress,    // a link, but no address, or only link-local ones
  kNoRoute,      // an address, but no default route
  // The address stage; the detail names the address there is.
  kAddressMismatch,
  // A name look-up, in any stage that resolves.
  kDnsNoServer,     // no name server configured
  kDnsTimeout,      // the servers do not answer
  kDnsUnknownName,  // NXDOMAIN
  kDnsFailure,      // any other answer
  // The echo.
  kPingTimeout,
  kPingUnreachable,  // an ICMP error came back
  kPingNotPermitted,
  // The TCP connect.
  kTcpRefused,
  kTcpTimeout,
  kTcpUnreachable,
  // The URL check.
  kHttpStatus,    // the detail names the status
  kPortal,        // the detail names where the check was sent
  kProxyAuth,     // 407
  kTlsUntrusted,  // the certificate does not verify
  kTlsClock,      // not yet valid or expired; the detail gives the local clock
  kTlsFailure,
  kHttpTimeout,
  kCount
};

constexpr std::size_t kReasonCount = static_cast<std::size_t>(Reason::kCount);

struct ReasonRow {
  Reason reason;
  // The code in the log, the journal, the report and [Reasons]; empty for kNone.
  const char* code;
  // The default sentence, plain English for the person at the screen.
  const char* text;
};

// Every reason, in Reason order (checked at compile time in reasons.cc).
const std::array<ReasonRow, kReasonCount>& Reasons();
const ReasonRow& ReasonOf(Reason reason);
// The reason whose code is |code| (exact, case-sensitive), or kNone.
Reason ReasonByCode(std::string_view code);

class CAppSettings;

// Each reason's sentence for one run, indexed by Reason: the [Reasons] section's text for its
// code where a settings layer gives one, the default sentence otherwise; empty for kNone.
using ReasonTexts = std::array<std::string, kReasonCount>;
ReasonTexts ReasonTextsOf(const CAppSettings& settings);
// The default sentences alone.
ReasonTexts DefaultReasonTexts();

#endif  // UPLINKER_CHECK_REASONS_H_
