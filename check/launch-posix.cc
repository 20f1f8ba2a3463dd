#include "check/launch.h"
// STUB
namespace {
class StubLauncher : public Launcher {
 public:
  bool Start(const std::vector<std::string>&) override { return false; }
};
}  // namespace
std::unique_ptr<Launcher> NewSystemLauncher() { return std::make_unique<StubLauncher>(); }
