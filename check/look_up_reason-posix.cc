#include "check/look_up_reason-posix.h"

#include <netdb.h>

#include <fstream>
#include <sstream>

#include "check/network_facts.h"

Reason LookUpReason(int rc) {
  std::ifstream in("/etc/resolv.conf", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (NameServersOf(text.str()).empty()) return Reason::kDnsNoServer;
  switch (rc) {
    case EAI_AGAIN:
      return Reason::kDnsTimeout;
    case EAI_NONAME:
      return Reason::kDnsUnknownName;
    default:
      return Reason::kDnsFailure;
  }
}
