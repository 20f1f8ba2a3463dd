/*
 * Runs ApplicationTitle over a table of paths, each with the separators to split it by, so that
 * the Windows and the POSIX rules are both tested on either platform.
 */
#include "base/message_box.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct TitleCase {
  const char* path;
  const char* separators;
  const char* title;
};

// GoogleTest finds this overload by argument-dependent lookup and names the failing row with it,
// instead of dumping the struct's bytes.
void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << '"' << c.path << "\" split at \"" << c.separators << '"';
}

class ApplicationTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, IsTheFileNameWithoutExtension) {
  EXPECT_EQ(ApplicationTitle(GetParam().path, GetParam().separators), GetParam().title);
}

// The rows with a dot in a directory need the directory removed before the dot is looked for:
// otherwise "C:\Tools.d\Uplinker" would be cut to "C:\Tools".
INSTANTIATE_TEST_SUITE_P(
    Paths, ApplicationTitleTest,
    testing::Values(TitleCase{"C:\\Tools\\netwait.exe", kWindowsPathSeparators, "netwait"},
                    TitleCase{"C:\\Tools.d\\Uplinker", kWindowsPathSeparators, "Uplinker"},
                    TitleCase{"C:Uplinker.exe", kWindowsPathSeparators, "Uplinker"},
                    TitleCase{"Uplinker.exe", kWindowsPathSeparators, "Uplinker"},
                    TitleCase{"/usr/bin/uplinker", kPosixPathSeparators, "uplinker"},
                    TitleCase{"/opt/tools.d/uplinker", kPosixPathSeparators, "uplinker"},
                    TitleCase{"/opt/a.b/up.linker", kPosixPathSeparators, "up"},
                    TitleCase{"/opt/bin/.uplinker", kPosixPathSeparators, ".uplinker"},
                    // Backslashes and colons are parts of a Linux file name.
                    TitleCase{"/opt/C:\\net\\wait.sh", kPosixPathSeparators, "C:\\net\\wait"},
                    TitleCase{"uplinker", kPosixPathSeparators, "uplinker"}));

}  // namespace
