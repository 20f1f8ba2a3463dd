#include "check/inheritance-posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace {

bool Has(const std::vector<int>& fds, int fd) {
  return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

// What was open without close-on-exec at the start is inherited; whatever this process opened
// since, close-on-exec ones at the start and a reused number included, is its own.
TEST(InheritanceTest, OnlyWhatWasOpenAtTheStartIsInherited) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const int own_at_start = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(own_at_start, 0);
  setenv("UPLINKER_INHERITANCE_TEST", "at start", 1);
  const Inheritance inherited = Inheritance::Record();

  const int opened_later = open("/dev/null", O_RDONLY);
  // The write end's number now names another file.
  ASSERT_EQ(dup2(opened_later, pipe_fds[1]), pipe_fds[1]);
  setenv("UPLINKER_INHERITANCE_TEST", "changed", 1);

  const std::vector<int> own = inherited.OwnDescriptors();
  EXPECT_FALSE(Has(own, pipe_fds[0]));
  EXPECT_FALSE(Has(own, STDERR_FILENO));
  EXPECT_TRUE(Has(own, pipe_fds[1]));
  EXPECT_TRUE(Has(own, opened_later));
  EXPECT_TRUE(Has(own, own_at_start));

  // The environment is the one at the start.
  bool seen = false;
  for (char* entry : inherited.Environment()) {
    if (entry && std::string(entry) == "UPLINKER_INHERITANCE_TEST=at start") seen = true;
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(inherited.Environment().back(), nullptr);

  for (int fd : {pipe_fds[0], pipe_fds[1], own_at_start, opened_later}) close(fd);
  unsetenv("UPLINKER_INHERITANCE_TEST");
}

}  // namespace
