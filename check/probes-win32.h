// How the Windows probes run: each stage's blocking call in a worker thread of that stage's
// own, at most one at a time, with its answer handed back through a message-only window of
// the thread that started it. NewSystemProbes() is this over the system's calls.
#ifndef UPLINKER_CHECK_PROBES_WIN32_H_
#define UPLINKER_CHECK_PROBES_WIN32_H_

#include <functional>
#include <memory>
#include <string>

#include "check/probes.h"
#include "check/stages.h"

// A stage's probe as one blocking call: it may take as long as it likes, the look-ups of
// the system's resolver included. Runs in a worker thread; must not touch windows.
using BlockingProbe = std::function<ProbeResult(const std::string& target)>;

// Probes over |blocking| with the stages' bounds (ping 1000 ms, connect 1000 ms, URL 3000
// ms, the others none): a probe that has not answered by its bound answers kTimedOut, and
// its stage answers kBusy until that worker has returned. Made, and used, on a thread with
// a message loop, which delivers every answer; null when its message window cannot be made.
std::unique_ptr<NetworkProbes> NewThreadedProbes(PerStage<BlockingProbe> blocking);

#endif  // UPLINKER_CHECK_PROBES_WIN32_H_
