// The report's system side on Linux: the network facts from the kernel and the resolver's
// configuration, and the file put in place atomically.
#include "base/atomic_file.h"
#include "check/run_log.h"

namespace {

class LinuxReportWriter : public ReportWriter {
 public:
  NetworkFacts Facts() override { return ReadNetworkFacts(); }
  bool Write(const std::string& path, const std::string& text, std::string& why) override {
    return WriteFileAtomically(path, text, why);
  }
};

}  // namespace

std::unique_ptr<ReportWriter> NewSystemReportWriter() {
  return std::make_unique<LinuxReportWriter>();
}
