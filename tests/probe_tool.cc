// Runs one network probe against the real system and prints what it found, for the
// end-to-end tests:
//   probe_tool connected | local-address [PREFIX] | resolve NAME | ping HOST |
//              connect HOST:PORT | fetch URL
// Prints "result pass|fail", "outcome NAME" (passed, failed, timed-out, busy, redirected,
// no-icmp), "detail TEXT", "reason CODE" when the result names one (check/reasons.h),
// "elapsed_ms N" (from the start of the probe to its answer, which comes through the main
// loop as the window gets it), "address TEXT" when the local-address probe found one,
// "redirected HOST" when a fetch went to another host, and "box caption=C text=T" for the
// message the check sequence shows for the answer (no ICMP socket). Exits 0 on pass, 1 on
// fail, 2 on a usage error.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "check/probes.h"

namespace {

const char* OutcomeName(ProbeOutcome outcome) {
  switch (outcome) {
    case ProbeOutcome::kPassed:
      return "passed";
    case ProbeOutcome::kFailed:
      return "failed";
    case ProbeOutcome::kTimedOut:
      return "timed-out";
    case ProbeOutcome::kBusy:
      return "busy";
    case ProbeOutcome::kRedirected:
      return "redirected";
    case ProbeOutcome::kNoIcmp:
      return "no-icmp";
  }
  return "?";
}

int Usage() {
  std::fprintf(stderr,
               "usage: probe_tool connected | local-address [PREFIX] | resolve NAME | ping HOST | "
               "connect HOST:PORT | fetch URL\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string probe = argv[1];
  // The address stage's target is its prefix, which may be left out.
  const bool takes_host = probe == "resolve" || probe == "ping" || probe == "connect" ||
                          probe == "fetch" || (probe == "local-address" && argc == 3);
  if (takes_host ? argc != 3 : argc != 2) return Usage();
  if (!takes_host && probe != "connected" && probe != "local-address") return Usage();

  const struct {
    const char* name;
    Stage stage;
  } kProbes[] = {
      {"connected", Stage::kConnected}, {"local-address", Stage::kAddress},
      {"resolve", Stage::kResolve},     {"ping", Stage::kPing},
      {"connect", Stage::kConnect},     {"fetch", Stage::kURL},
  };
  Stage stage = Stage::kCount;
  for (const auto& p : kProbes) {
    if (probe == p.name) stage = p.stage;
  }

  std::unique_ptr<NetworkProbes> probes = NewSystemProbes();
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  ProbeResult result;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point end;
  std::unique_ptr<ProbeCall> call =
      probes->Start(stage, takes_host ? argv[2] : "", [&](ProbeResult r) {
        end = std::chrono::steady_clock::now();
        result = std::move(r);
        g_main_loop_quit(loop);
      });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  const std::chrono::duration<double, std::milli> elapsed = end - start;

  const bool pass = result.Passed();
  if (pass && stage == Stage::kAddress) std::printf("address %s\n", result.detail.c_str());
  if (result.outcome == ProbeOutcome::kRedirected) {
    std::printf("redirected %s\n", result.detail.c_str());
  }
  if (result.outcome == ProbeOutcome::kNoIcmp) {
    std::printf("box caption=Error: text=Could not load ICMP.DLL\n");
  }
  std::printf("outcome %s\ndetail %s\n", OutcomeName(result.outcome), result.detail.c_str());
  if (result.reason != Reason::kNone) std::printf("reason %s\n", ReasonOf(result.reason).code);
  std::printf("result %s\nelapsed_ms %.3f\n", pass ? "pass" : "fail", elapsed.count());
  return pass ? 0 : 1;
}
