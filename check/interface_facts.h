// Why the connected state fails, from what the system tells of its network interfaces: for
// a platform whose own connected-state answer is a bare no (Windows' WinINet), so that the
// failure still names its phase.
#ifndef UPLINKER_CHECK_INTERFACE_FACTS_H_
#define UPLINKER_CHECK_INTERFACE_FACTS_H_

#include <vector>

#include "check/reasons.h"

struct InterfaceFacts {
  bool loopback = false;
  bool link = false;              // up, with its carrier
  bool routable_address = false;  // an address that is not link-local (169.254/16, fe80::/10)
  bool gateway = false;           // a default gateway through it
};

// The first missing step, in the order a connection is made: kNoInterface when there is no
// interface but loopback, kNoCarrier when none of them has a link, kNoAddress when none with
// a link has a routable address, kNoRoute when none of those has a gateway; kNone when one
// has all of them (the system's no then has another cause).
Reason DisconnectedReason(const std::vector<InterfaceFacts>& interfaces);

#endif  // UPLINKER_CHECK_INTERFACE_FACTS_H_
