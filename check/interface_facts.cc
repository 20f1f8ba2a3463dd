#include "check/interface_facts.h"

Reason DisconnectedReason(const std::vector<InterfaceFacts>& interfaces) {
  bool any = false, linked = false, addressed = false;
  for (const InterfaceFacts& i : interfaces) {
    if (i.loopback) continue;
    any = true;
    if (!i.link) continue;
    linked = true;
    if (!i.routable_address) continue;
    addressed = true;
    if (i.gateway) return Reason::kNone;
  }
  if (!any) return Reason::kNoInterface;
  if (!linked) return Reason::kNoCarrier;
  if (!addressed) return Reason::kNoAddress;
  return Reason::kNoRoute;
}
