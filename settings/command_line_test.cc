#include "settings/command_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "settings/warnings.h"

namespace {

std::vector<std::string> Args(std::vector<std::string> rest) {
  rest.insert(rest.begin(), "/usr/bin/uplinker");
  return rest;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

TEST(ParseIniOptionTest, TakesThePathAfterTheWordAndOneSeparator) {
  const struct {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      // The word is recognised in any case; the path keeps its own.
      {{"-INI:/etc/Site.ini"}, "/etc/Site.ini"},
      {{"-Ini:Dir/File.INI"}, "Dir/File.INI"},
      {{"/ini=x.ini"}, "x.ini"},
      {{"-inifile.ini"}, "ile.ini"},
      {{"-initial"}, "ial"},
      {{"-ini:relative/u.ini"}, "relative/u.ini"},
      {{"-ini"}, ""},
      {{"-ini:"}, ""},
      {{"-in"}, ""},
      {{"-ini:a.ini", "-ini:b.ini"}, "b.ini"},
      {{"-ini:a.ini", "-ini"}, ""},
      {{"ini:a.ini"}, ""},
      {{"-ip:10.", "-time:5", "-c", "app"}, ""},
      {{"-", "/", ""}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseIniOption(Args(c.args), kWindowsOptionMarks), c.path) << Joined(c.args);
  }
  // The program's own name is not an option.
  EXPECT_EQ(ParseIniOption({"-ini:self.ini"}, kWindowsOptionMarks), "");
}

TEST(ParseCommandLineTest, AppliesTheOverrides) {
  GeneralSettings before;
  before.IPAddress = "10.";
  before.WaitTime = 99;
  before.DisableCancel = 0;
  before.Application = "from settings";
  before.PingHost = "untouched";

  const struct {
    std::vector<std::string> args;
    std::string ip;
    int wait;
    int disable_cancel;
    std::string application;
  } cases[] = {
      {{}, "10.", 99, 0, "from settings"},
      {{"-ip:192.168."}, "192.168.", 99, 0, "from settings"},
      {{"-IP=Host.Example"}, "host.example", 99, 0, "from settings"},  // lower-cased value
      {{"-ip"}, "", 99, 0, "from settings"},
      {{"-ip:"}, "", 99, 0, "from settings"},
      {{"-time:60"}, "10.", 60, 0, "from settings"},
      {{"-TIME=60"}, "10.", 60, 0, "from settings"},
      {{"/time 60"}, "10.", 60, 0, "from settings"},
      {{"-time"}, "10.", 0, 0, "from settings"},
      {{"-time:abc"}, "10.", 0, 0, "from settings"},
      {{"-timeout:60"}, "10.", 0, 0, "from settings"},
      {{"-time:-5"}, "10.", -5, 0, "from settings"},
      {{"-time:45s"}, "10.", 45, 0, "from settings"},
      {{"-time:99999999999"}, "10.", INT_MAX, 0, "from settings"},
      {{"-c"}, "10.", 99, 1, "from settings"},
      {{"/C"}, "10.", 99, 1, "from settings"},
      {{"-cancel"}, "10.", 99, 1, "from settings"},
      {{"-config"}, "10.", 99, 1, "from settings"},
      {{"app", "/close"}, "10.", 99, 1, "app"},
      {{"-"}, "10.", 99, 0, "from settings"},
      {{"/"}, "10.", 99, 0, "from settings"},
      {{"-x"}, "10.", 99, 0, "from settings"},
      {{"-ini:other.ini"}, "10.", 99, 0, "from settings"},
      {{"-i"}, "10.", 99, 0, "from settings"},
      {{"first", "second"}, "10.", 99, 0, "second"},
      {{"Program", "Files\\Tool.exe"}, "10.", 99, 0, "Files\\Tool.exe"},
      {{"\"tool\" --flag=A"}, "10.", 99, 0, "\"tool\" --flag=A"},  // bare: case kept
      {{""}, "10.", 99, 0, ""},
      {{"-time:5", "App", "-ip:1.2.", "-c"}, "1.2.", 5, 1, "App"},
      {{"-ip:1.", "-ip:2."}, "2.", 99, 0, "from settings"},
  };
  for (const auto& c : cases) {
    GeneralSettings general = before;
    ParseCommandLine(Args(c.args), general, kWindowsOptionMarks);
    SCOPED_TRACE(Joined(c.args));
    EXPECT_EQ(general.IPAddress, c.ip);
    EXPECT_EQ(general.WaitTime, c.wait);
    EXPECT_EQ(general.DisableCancel, c.disable_cancel);
    EXPECT_EQ(general.Application, c.application);
    EXPECT_EQ(general.PingHost, "untouched");
  }
  GeneralSettings general = before;
  ParseCommandLine({"-c"}, general, kWindowsOptionMarks);  // the program's own name
  EXPECT_EQ(general.DisableCancel, 0);
}

// "exec" is recognised by its 4 letters, takes no value, and sets nothing else.
TEST(ParseCommandLineTest, ExecOptionTurnsOnHandOver) {
  const struct {
    std::vector<std::string> args;
    int exec;
    int disable_cancel;
    std::string application;
  } cases[] = {
      {{"-exec"}, 1, 0, "app"},                                 // the word alone
      {{"/EXEC"}, 1, 0, "app"},                                 // either mark, any letter case
      {{"-executable"}, 1, 0, "app"},                           // four letters are enough
      {{"-exe"}, 0, 0, "app"},                                  // three letters are not enough
      {{"-e"}, 0, 0, "app"},                                    // nor is one
      {{"exec"}, 0, 0, "exec"},                                 // a bare word is the application
      {{"-c"}, 0, 1, "app"},                                    // another option leaves it alone
      {{"-exec", "kiosk --full", "-c"}, 1, 1, "kiosk --full"},  // with the others
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    GeneralSettings general;
    general.Application = "app";
    ParseCommandLine(Args(c.args), general, kWindowsOptionMarks);
    EXPECT_EQ(general.ExecApplication, c.exec);
    EXPECT_EQ(general.DisableCancel, c.disable_cancel);
    EXPECT_EQ(general.Application, c.application);
    EXPECT_EQ(general.WaitTime, 0);
  }
}

TEST(ParseCommandLineTest, ReportOptionKeepsThePathsCase) {
  const struct {
    std::vector<std::string> args;
    std::string report;
  } cases[] = {
      {{"-report:/Run/Kiosk Report.json"}, "/Run/Kiosk Report.json"},
      {{"-REPORT:C:\\Logs\\Up.json"}, "C:\\Logs\\Up.json"},
      {{"-report:/a.json", "-report:/b.json"}, "/b.json"},  // the last one counts
      {{"-report"}, ""},                                    // the word alone empties it
      {{"-repo:/a.json"}, "keep"},                          // too few letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    GeneralSettings general;
    general.ReportFile = "keep";
    std::vector<std::string> keys;
    ParseCommandLine(Args(c.args), general, kWindowsOptionMarks, &keys);
    EXPECT_EQ(general.ReportFile, c.report);
    EXPECT_EQ(keys, c.report == "keep" ? std::vector<std::string>{}
                                       : std::vector<std::string>{"ReportFile"});
  }
}

// On Linux a leading slash starts an absolute path: it is the application, never an option.
TEST(ParseCommandLineTest, PosixTakesSlashArgumentsAsTheApplication) {
  const struct {
    std::vector<std::string> args;
    std::string application;
    int disable_cancel;
    std::string ini;
  } cases[] = {
      {{"/usr/bin/kiosk --fullscreen"}, "/usr/bin/kiosk --fullscreen", 0, ""},
      {{"/cdrom/setup"}, "/cdrom/setup", 0, ""},  // not the "c" option
      {{"/ini:x.ini"}, "/ini:x.ini", 0, ""},
      {{"-c", "/opt/app"}, "/opt/app", 1, ""},
      {{"-ini:/etc/Site.ini", "/opt/app"}, "/opt/app", 0, "/etc/Site.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    GeneralSettings general;
    ParseCommandLine(Args(c.args), general, kPosixOptionMarks);
    EXPECT_EQ(general.Application, c.application);
    EXPECT_EQ(general.DisableCancel, c.disable_cancel);
    EXPECT_EQ(ParseIniOption(Args(c.args), kPosixOptionMarks), c.ini);
  }
}

// The requests that replace a run, on both platforms' marks; help wins over version, and
// version over the listing.
TEST(FindCommandRequestTest, FindsHelpVersionAndTheListingAnywhere) {
  const struct {
    std::vector<std::string> args;
    const char* marks;
    CommandRequest request;
  } cases[] = {
      {{}, kPosixOptionMarks, CommandRequest::kRun},
      {{"app --help"}, kPosixOptionMarks, CommandRequest::kRun},  // the application's own
      {{"--help"}, kPosixOptionMarks, CommandRequest::kHelp},
      {{"--HELP"}, kPosixOptionMarks, CommandRequest::kHelp},
      {{"-h"}, kPosixOptionMarks, CommandRequest::kHelp},
      {{"-?"}, kPosixOptionMarks, CommandRequest::kHelp},
      {{"/?"}, kPosixOptionMarks, CommandRequest::kRun},  // a path on Linux
      {{"/?"}, kWindowsOptionMarks, CommandRequest::kHelp},
      {{"/help"}, kWindowsOptionMarks, CommandRequest::kHelp},
      {{"-hx"}, kPosixOptionMarks, CommandRequest::kRun},
      {{"--version"}, kPosixOptionMarks, CommandRequest::kVersion},
      {{"--show-settings"}, kPosixOptionMarks, CommandRequest::kShowSettings},
      {{"--show-settings", "--version"}, kPosixOptionMarks, CommandRequest::kVersion},
      {{"--version", "-time:3", "-h"}, kPosixOptionMarks, CommandRequest::kHelp},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindCommandRequest(Args(c.args), c.marks), c.request)
        << Joined(c.args) << " " << c.marks;
  }
}

// Every argument both scans pass over, and only those, gives one warning.
TEST(CheckCommandLineTest, WarnsAboutWhatTheScansPassOver) {
  const struct {
    std::vector<std::string> args;
    const char* marks;
    std::vector<std::string> warnings;
  } cases[] = {
      {{"-ini:/x.ini", "-ip:10.", "-time:30", "-c", "-exec", "app --x", "--help"},
       kPosixOptionMarks,
       {}},
      {{"-cancel", "-executable", "-time", "-time: 7 "}, kPosixOptionMarks, {}},
      {{"--ini=/etc/site.ini"},
       kPosixOptionMarks,
       {"command line: --ini= is not an option; did you mean -ini:? (passed over)"}},
      {{"--time=2"},
       kPosixOptionMarks,
       {"command line: --time= is not an option; did you mean -time:? (passed over)"}},
      {{"--exec"},
       kPosixOptionMarks,
       {"command line: --exec is not an option; did you mean -exec? (passed over)"}},
      {{"--kiosk", "-x"},
       kPosixOptionMarks,
       {"command line: --kiosk is not an option (passed over); see --help",
        "command line: -x is not an option (passed over); see --help"}},
      {{"/x"}, kPosixOptionMarks, {}},  // the application
      {{"/x"},
       kWindowsOptionMarks,
       {"command line: /x is not an option (passed over); see --help"}},
      {{"-time:2m"},
       kPosixOptionMarks,
       {"command line: -time:2m: \"2m\" is not a whole number; read as 2"}},
      {{"-time:99999999999"},
       kPosixOptionMarks,
       {"command line: -time:99999999999: \"99999999999\" is not a whole number; read as "
        "2147483647"}},
  };
  for (const auto& c : cases) {
    CollectedWarnings warnings;
    CheckCommandLine(Args(c.args), warnings, c.marks);
    EXPECT_EQ(warnings.Lines(), c.warnings) << Joined(c.args);
  }
}

}  // namespace
