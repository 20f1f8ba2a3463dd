/*
 * Checks the reported path against the test binary itself, then the directory rule with both
 * separator sets, passed explicitly so that each is tested on either platform.
 */
#include "base/exe_path.h"

#include <gtest/gtest.h>

#include "base/message_box.h"

namespace {

TEST(ExePathTest, IsTheRunningTestProgram) {
  // The path the system reports, not argv[0]: absolute, and named as the test binary is.
  const std::string path = ExecutablePath();
  // Fatal, because the checks below mean nothing for an empty path.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ApplicationTitle(path), "unit_tests");
  EXPECT_NE(DirectoryOf(path), ".");
  EXPECT_EQ(path.compare(0, DirectoryOf(path).size(), DirectoryOf(path)), 0);
}

TEST(ExePathTest, TheDirectoryEndsAtTheLastSeparatorOfThePlatform) {
  EXPECT_EQ(DirectoryOf("/usr/lib/uplinker/uplinker", kPosixPathSeparators), "/usr/lib/uplinker");
  EXPECT_EQ(DirectoryOf("/uplinker", kPosixPathSeparators), "");
  EXPECT_EQ(DirectoryOf("uplinker", kPosixPathSeparators), ".");
  // The last "/" is at index 4; the backslashes and the colon after it belong to the file name.
  EXPECT_EQ(DirectoryOf("/opt/C:\\bin\\up", kPosixPathSeparators), "/opt");
  EXPECT_EQ(DirectoryOf("C:\\Tools\\net/wait.exe", kWindowsPathSeparators), "C:\\Tools\\net");
  // The drive's colon is the last separator, at index 1, so only "C" remains.
  EXPECT_EQ(DirectoryOf("C:Uplinker.exe", kWindowsPathSeparators), "C");
}

}  // namespace
