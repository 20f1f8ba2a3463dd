// The Linux launcher's failures with real files: each gives the system's reason, and a
// hand-over that cannot go ahead never calls its hook (nothing here ever execs, as a hand-over
// that worked would replace the test).
#include "check/launch-posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "check/inheritance-linux.h"

namespace {

class SpawnLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/launch-posix-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string File(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }

  std::string dir_;
  Inheritance inherited_ = Inheritance::Record();
};

TEST_F(SpawnLauncherTest, AHandOverThatCannotRunSaysWhyAndNeverCallsItsHook) {
  struct Case {
    const char* name;
    std::string program;
    const char* reason;
  } cases[] = {
      {"missing", dir_ + "/no-such-program", "No such file or directory"},
      {"missing directory", dir_ + "/no/such/program", "No such file or directory"},
      {"missing on PATH", "no-such-program-launch-test", "No such file or directory"},
      {"a directory", dir_, "Permission denied"},
      {"not executable", File("plain", "#!/bin/sh\n", 0644), "Permission denied"},
      // Executable, but neither a program nor a script: never handed to a shell.
      {"no interpreter line", File("text", "echo hi\n", 0755), "Exec format error"},
      {"a missing interpreter", File("script", "#!/no/such/sh -e\necho hi\n", 0755),
       "No such file or directory"},
      {"no command at all", "", "the command line names no program"},
  };
  std::unique_ptr<Launcher> launcher = NewSpawnLauncher(inherited_);
  int hooked = 0;
  launcher->SetHandOverHook([&hooked] { ++hooked; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int exit_code = -5;
    const std::string command = c.program.empty() ? "  " : "\"" + c.program + "\" --flag";
    EXPECT_FALSE(launcher->HandOverCommandLine(command, exit_code));
    EXPECT_EQ(launcher->FailureReason(), c.reason);
    EXPECT_EQ(hooked, 0);
    EXPECT_EQ(exit_code, -5);
  }
}

TEST_F(SpawnLauncherTest, AStartThatFailsSaysWhyAndOneThatWorksClearsIt) {
  std::unique_ptr<Launcher> launcher = NewSpawnLauncher(inherited_);
  EXPECT_FALSE(launcher->StartCommandLine("\"" + dir_ + "/no-such-program\" -x"));
  EXPECT_EQ(launcher->FailureReason(), "No such file or directory");
  EXPECT_FALSE(launcher->StartCommandLine(File("plain", "echo hi\n", 0644)));
  EXPECT_EQ(launcher->FailureReason(), "Permission denied");
  EXPECT_TRUE(launcher->StartCommandLine("true"));
  EXPECT_EQ(launcher->FailureReason(), "");
  EXPECT_GT(launcher->LastPid(), 0);
}

}  // namespace
