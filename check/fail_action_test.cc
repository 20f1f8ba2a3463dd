/*
 * Checks the word mapping and the exit request with two parameterised tables, without touching a
 * real session. Each exit case configures a fake session manager, makes one DoExitWindows call,
 * then compares the result, the session calls and the alerts. Both fakes append to vectors, so a
 * missing, extra or reordered call fails the comparison.
 */
#include "check/fail_action.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "check/session_manager.h"

namespace {

// The expected flags are plain numbers instead of kExit expressions, so changing a constant's
// value fails the table too.
struct MappingCase {
  const char* word;
  unsigned flags;
};

// GoogleTest finds this by argument-dependent lookup. The quotes keep leading and trailing blanks,
// and the empty word, visible in a failure.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << '"' << c.word << '"';
}

class FailActionFlagsTest : public testing::TestWithParam<MappingCase> {};

TEST_P(FailActionFlagsTest, MapsTheWholeWordAfterLowerCasing) {
  EXPECT_EQ(FailActionFlags(GetParam().word), GetParam().flags) << '"' << GetParam().word << '"';
}

// Blanks, tabs and inner spaces give 0 because the word is neither trimmed nor matched by prefix;
// "shut" gives 0 for the same reason.
INSTANTIATE_TEST_SUITE_P(Table, FailActionFlagsTest,
                         testing::Values(MappingCase{"logoff", 4}, MappingCase{"LogOff", 4},
                                         MappingCase{"reboot", 6}, MappingCase{"REBOOT", 6},
                                         MappingCase{"shutdown", 5}, MappingCase{"Shutdown", 5},
                                         MappingCase{"SHUTDOWN", 5}, MappingCase{"sHuTdOwN", 5},
                                         MappingCase{" shutdown", 0}, MappingCase{"shutdown ", 0},
                                         MappingCase{"shut down", 0}, MappingCase{"shutdown\t", 0},
                                         MappingCase{"shut", 0}, MappingCase{"reboot ", 0},
                                         MappingCase{"log off", 0}, MappingCase{"exit", 0},
                                         MappingCase{"EXIT", 0}, MappingCase{"", 0},
                                         MappingCase{"poweroff", 0}));

// Tags each text with the method that received it, so using Show in place of Alert fails even when
// the text is unchanged.
class FakeBoxes : public MessageBoxes {
 public:
  void Alert(const std::string& text) override { shown.push_back("alert:" + text); }
  void Show(const std::string& text, const std::string& caption) override {
    shown.push_back("show:" + caption + ":" + text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    shown.push_back("unowned:" + caption + ":" + text);
  }
  std::vector<std::string> shown;
};

// A session manager that answers as configured and records what it was asked.
class FakeSessions : public SessionManager {
 public:
  // Records the call before testing reachable, so a failed query still appears in calls. In that
  // case the answer is left untouched.
  bool QueryPermission(PowerAction action, std::string* answer) override {
    calls.push_back(action == PowerAction::kReboot ? "CanReboot" : "CanPowerOff");
    if (!reachable) return false;
    *answer = permission;
    return true;
  }
  bool Request(PowerAction action) override {
    calls.push_back(action == PowerAction::kReboot ? "Reboot" : "PowerOff");
    return reachable && accept;
  }
  // Log-off makes no query first, so this is where an unreachable manager shows up for it; reboot
  // and shut-down already stop at QueryPermission.
  bool TerminateOwnSession() override {
    calls.push_back("Terminate");
    return reachable && accept;
  }

  bool reachable = true;
  std::string permission = "yes";
  bool accept = true;
  std::vector<std::string> calls;
};

// The fields from flags to accept, without result, are the input; result, calls and shown are the
// expected outcome. Rows are filled by position, so reordering fields means reordering every row.
struct ExitCase {
  const char* name;
  unsigned flags;
  bool reachable;
  const char* permission;
  bool accept;
  bool result;
  std::vector<std::string> calls;
  std::vector<std::string> shown;
};

// Without this, GoogleTest would fall back to dumping the struct's raw bytes.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class DoExitWindowsTest : public testing::TestWithParam<ExitCase> {};

TEST_P(DoExitWindowsTest, AsksRequestsAndReportsAsTheSessionManagerAnswers) {
  const ExitCase& c = GetParam();
  FakeSessions sessions;
  sessions.reachable = c.reachable;
  sessions.permission = c.permission;
  sessions.accept = c.accept;
  FakeBoxes boxes;
  EXPECT_EQ(DoExitWindows(c.flags, sessions, boxes), c.result);
  // Comparing whole vectors also proves what did not happen: after a "no" answer, calls must hold
  // the query alone, with no request behind it.
  EXPECT_EQ(sessions.calls, c.calls);
  EXPECT_EQ(boxes.shown, c.shown);
}

// The prefix is the one FakeBoxes::Alert adds; the rest must match the text in DoExitWindows
// exactly.
const char kNoToken[] = "alert:OpenProcessToken failed.";
const char kNoPrivilege[] = "alert:AdjustTokenPrivileges enable failed.";
const char kRefused[] = "alert:Exit Windows failed.";

// RebootRefused, traced: 6 has the reboot bit, the query answers "yes", then Request returns true
// && false, which leaves both calls recorded, one refusal alert and false. The last argument turns
// each row's name into a test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, DoExitWindowsTest,
    testing::Values(
        ExitCase{"RebootAccepted", 6, true, "yes", true, true, {"CanReboot", "Reboot"}, {}},
        ExitCase{"ShutdownAccepted", 5, true, "yes", true, true, {"CanPowerOff", "PowerOff"}, {}},
        ExitCase{"RebootNoBus", 6, false, "", true, false, {"CanReboot"}, {kNoToken}},
        ExitCase{"ShutdownNoBus", 5, false, "", true, false, {"CanPowerOff"}, {kNoToken}},
        ExitCase{"RebootNotAllowed", 6, true, "no", true, false, {"CanReboot"}, {kNoPrivilege}},
        ExitCase{"ShutdownNeedsPassword",
                 5,
                 true,
                 "challenge",
                 true,
                 false,
                 {"CanPowerOff"},
                 {kNoPrivilege}},
        ExitCase{
            "ShutdownNotAvailable", 5, true, "na", true, false, {"CanPowerOff"}, {kNoPrivilege}},
        ExitCase{"RebootAnswerIsCaseSensitive",
                 6,
                 true,
                 "YES",
                 true,
                 false,
                 {"CanReboot"},
                 {kNoPrivilege}},
        ExitCase{
            "RebootRefused", 6, true, "yes", false, false, {"CanReboot", "Reboot"}, {kRefused}},
        ExitCase{"ShutdownRefused",
                 5,
                 true,
                 "yes",
                 false,
                 false,
                 {"CanPowerOff", "PowerOff"},
                 {kRefused}},
        // A log-off never asks for permission, even where a reboot would be refused.
        ExitCase{"LogoffAccepted", 4, true, "no", true, true, {"Terminate"}, {}},
        ExitCase{"LogoffUnforced", 0, true, "no", true, true, {"Terminate"}, {}},
        ExitCase{"LogoffNoSession", 4, true, "yes", false, false, {"Terminate"}, {kRefused}},
        ExitCase{"LogoffNoBus", 4, false, "", true, false, {"Terminate"}, {kRefused}}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
