/*
 * Pins down the mapping from failure words to exit flags, and the exchange with the session
 * manager that carries an exit out. Both tests are table-driven, one test per row. In the exit
 * tests the fake session manager holds every reply until the test releases it, so the state
 * between two steps can be examined. The boxes and the final result write to one shared list,
 * which makes their relative order part of the expectation.
 */
#include "check/fail_action.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/message_box.h"
#include "check/fake_session_manager.h"

namespace {

struct MappingCase {
  const char* word;
  // Written as plain numbers in the table, so a changed constant shows up: "reboot" is kExitReboot
  // 2 plus kExitForce 4, hence 6.
  unsigned flags;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. The quotes make a trailing blank in a word visible.
void PrintTo(const MappingCase& c, std::ostream* os) {
  *os << '"' << c.word << '"';
}

class FailActionFlagsTest : public testing::TestWithParam<MappingCase> {};

TEST_P(FailActionFlagsTest, MapsTheWholeWordAfterLowerCasing) {
  EXPECT_EQ(FailActionFlags(GetParam().word), GetParam().flags) << '"' << GetParam().word << '"';
}

// The rows with blanks, a tab or a shortened word show that nothing is trimmed and no prefix
// matches. A 0 here means nothing to request, whereas DoExitWindows takes 0 as an unforced
// log-off.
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

// Message boxes and the result in the order they came.
class FakeBoxes : public MessageBoxes {
 public:
  explicit FakeBoxes(std::vector<std::string>& events) : events_(events) {}
  void Alert(const std::string& text) override { events_.push_back("alert:" + text); }
  // The exit path reports through Alert alone; the distinct prefixes here make a switch to another
  // kind of box fail the comparison.
  void Show(const std::string& text, const std::string& caption) override {
    events_.push_back("show:" + caption + ":" + text);
  }
  void ShowUnowned(const std::string& text, const std::string& caption) override {
    events_.push_back("unowned:" + caption + ":" + text);
  }

 private:
  // Not owned: the vector must outlive the boxes.
  std::vector<std::string>& events_;
};

struct ExitCase {
  const char* name;
  unsigned flags;
  bool reachable;
  // Reaches the code only for a reboot or shut-down with a reachable manager; otherwise the fake
  // never passes it on.
  const char* permission;
  bool accept;
  // Also sets how many replies the test releases, one per expected call.
  std::vector<std::string> calls;
  std::vector<std::string> events;  // the boxes, then the result
};

void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class DoExitWindowsTest : public testing::TestWithParam<ExitCase> {};

// Each call is answered only after the previous steps have been checked: nothing may be
// shown or concluded before the session manager's answer has come, and no step may run
// ahead of the answer it depends on.
TEST_P(DoExitWindowsTest, AsksRequestsAndReportsAsTheAnswersCome) {
  const ExitCase& c = GetParam();
  FakeSessionManager sessions;
  sessions.reachable = c.reachable;
  sessions.permission = c.permission;
  sessions.accept = c.accept;
  std::vector<std::string> events;
  FakeBoxes boxes(events);
  DoExitWindows(c.flags, sessions, boxes,
                [&events](bool accepted) { events.push_back(accepted ? "done:1" : "done:0"); });
  for (size_t answered = 0; answered < c.calls.size(); ++answered) {
    // Before reply n exactly the first n + 1 calls may exist: for RebootAccepted, "CanReboot"
    // alone at 0, then "CanReboot" and "Reboot" at 1.
    ASSERT_EQ(sessions.calls,
              std::vector<std::string>(c.calls.begin(), c.calls.begin() + answered + 1))
        << "before answer " << answered;
    ASSERT_EQ(sessions.pending(), 1u) << "before answer " << answered;
    // The streamed message is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(events.empty()) << "before answer " << answered << ": " << events.front();
    sessions.AnswerOne();
  }
  EXPECT_EQ(sessions.pending(), 0u);
  // A surplus call made by the last reply would escape the loop and is caught here.
  EXPECT_EQ(sessions.calls, c.calls);
  EXPECT_EQ(events, c.events);
}

const char kNoToken[] = "alert:OpenProcessToken failed.";
const char kNoPrivilege[] = "alert:AdjustTokenPrivileges enable failed.";
const char kRefused[] = "alert:Exit Windows failed.";
const char kAccepted[] = "done:1";
const char kFailed[] = "done:0";

// LogoffNoBus expects the refusal text, not the token one, because a log-off skips the permission
// step. The row names become test names, so they must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, DoExitWindowsTest,
    testing::Values(
        ExitCase{"RebootAccepted", 6, true, "yes", true, {"CanReboot", "Reboot"}, {kAccepted}},
        ExitCase{
            "ShutdownAccepted", 5, true, "yes", true, {"CanPowerOff", "PowerOff"}, {kAccepted}},
        ExitCase{"RebootNoBus", 6, false, "", true, {"CanReboot"}, {kNoToken, kFailed}},
        ExitCase{"ShutdownNoBus", 5, false, "", true, {"CanPowerOff"}, {kNoToken, kFailed}},
        ExitCase{"RebootNotAllowed", 6, true, "no", true, {"CanReboot"}, {kNoPrivilege, kFailed}},
        ExitCase{"ShutdownNeedsPassword",
                 5,
                 true,
                 "challenge",
                 true,
                 {"CanPowerOff"},
                 {kNoPrivilege, kFailed}},
        ExitCase{
            "ShutdownNotAvailable", 5, true, "na", true, {"CanPowerOff"}, {kNoPrivilege, kFailed}},
        ExitCase{"RebootAnswerIsCaseSensitive",
                 6,
                 true,
                 "YES",
                 true,
                 {"CanReboot"},
                 {kNoPrivilege, kFailed}},
        ExitCase{
            "RebootRefused", 6, true, "yes", false, {"CanReboot", "Reboot"}, {kRefused, kFailed}},
        ExitCase{"ShutdownRefused",
                 5,
                 true,
                 "yes",
                 false,
                 {"CanPowerOff", "PowerOff"},
                 {kRefused, kFailed}},
        // A log-off never asks for permission, even where a reboot would be refused.
        ExitCase{"LogoffAccepted", 4, true, "no", true, {"Terminate"}, {kAccepted}},
        ExitCase{"LogoffUnforced", 0, true, "no", true, {"Terminate"}, {kAccepted}},
        ExitCase{"LogoffNoSession", 4, true, "yes", false, {"Terminate"}, {kRefused, kFailed}},
        ExitCase{"LogoffNoBus", 4, false, "", true, {"Terminate"}, {kRefused, kFailed}}),
    [](const testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

}  // namespace
