// The report's system side, the same on both builds: the network facts as the system gives
// them (check/network_facts-linux.cc, check/network_facts-win32.cc) and the file put in place
// atomically (base/atomic_file-posix.cc, base/atomic_file-win32.cc). Linked with each
// platform's layer, not with the logic.
#include "base/atomic_file.h"
#include "check/network_facts.h"
#include "check/run_log.h"

namespace {

class SystemReportWriter : public ReportWriter {
 public:
  NetworkFacts Facts() override { return ReadNetworkFacts(); }
  bool Write(const std::string& path, const std::string& text, std::string& why) override {
    return WriteFileAtomically(path, text, why);
  }
};

}  // namespace

std::unique_ptr<ReportWriter> NewSystemReportWriter() {
  return std::make_unique<SystemReportWriter>();
}
