/*
 * Answers the connection, address, look-up and ping probes with false at once, touching neither
 * the network, the address argument nor the message boxes.
 */
#include "check/probes.h"
// STUB
namespace {
class StubProbes : public NetworkProbes {
 public:
  bool IsConnected() override { return false; }
  bool GetLocalAddress(std::string&) override { return false; }
  bool CanResolve(const std::string&) override { return false; }
  bool CanPing(const std::string&) override { return false; }
};
}  // namespace
std::unique_ptr<NetworkProbes> NewSystemProbes(MessageBoxes&) { return std::make_unique<StubProbes>(); }
