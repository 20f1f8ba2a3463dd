// The Linux launcher: posix_spawnp for a started application, execvpe for a hand-over.
#ifndef UPLINKER_CHECK_LAUNCH_POSIX_H_
#define UPLINKER_CHECK_LAUNCH_POSIX_H_

#include <memory>

#include "check/launch.h"

class Inheritance;

// Programs it starts get what |inherited| recorded (the start environment, the inherited
// descriptors) and nothing this process opened since. |inherited| must outlive it.
std::unique_ptr<Launcher> NewSpawnLauncher(const Inheritance& inherited);

#endif  // UPLINKER_CHECK_LAUNCH_POSIX_H_
