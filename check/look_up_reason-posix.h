// Why a name look-up (getaddrinfo) failed, as a reason code, for every stage that resolves.
#ifndef UPLINKER_CHECK_LOOK_UP_REASON_POSIX_H_
#define UPLINKER_CHECK_LOOK_UP_REASON_POSIX_H_

#include "check/reasons.h"

// |rc| is getaddrinfo's non-zero answer. A resolver configuration that names no server
// explains any failure (dns-no-server); otherwise EAI_AGAIN is servers that do not answer
// (dns-timeout), EAI_NONAME a name the servers do not know (dns-unknown-name), and
// anything else dns-failure. Reads the configuration file, so it may block briefly.
Reason LookUpReason(int rc);

#endif  // UPLINKER_CHECK_LOOK_UP_REASON_POSIX_H_
