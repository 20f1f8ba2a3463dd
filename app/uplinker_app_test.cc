#include "app/uplinker_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/usage.h"
#include "settings/app_settings.h"
#include "settings/command_line.h"
#include "settings/profile.h"
#include "settings/registry.h"

namespace {

// Remembers which file every lookup asked for; answers with the default.
class FakeProfile : public Profile {
 public:
  std::string GetString(const std::string&, const std::string&, const std::string& def, size_t,
                        const std::string& path) const override {
    paths.push_back(path);
    return def;
  }
  // Mutable because lookups are const. Its size counts the lookups, and its entries tell which
  // file each of them named.
  mutable std::vector<std::string> paths;
};

class FakeRegistry : public Registry {
 public:
  // Null stands for a key that could not be opened, so no value comes from the registry; only the
  // attempts are counted.
  std::unique_ptr<RegistryKey> Open(RegRoot, const std::string&) const override {
    ++opens;
    return nullptr;
  }
  mutable int opens = 0;
};

class FakeAppEnv : public AppEnv {
 public:
  std::string MissingResources() override { return missing; }
  void SayOnStderr(const std::string& line) override { said.push_back(line); }
  bool InitUi() override {
    calls.push_back("InitUi");
    return display;
  }
  bool SocketsAvailable() override {
    calls.push_back("SocketsAvailable");
    return sockets;
  }
  std::string ExecutablePath() override { return exe; }
  void StartupMessage(const std::string& text) override { messages.push_back(text); }
  void NoDisplay() override { calls.push_back("NoDisplay"); }
  void PrintText(const std::string& text) override { printed += text; }
  void Warn(const std::string& line) override { warnings.push_back(line); }
  bool PathExists(const std::string& path) override {
    probed.push_back(path);
    return exists;
  }
  std::string SystemIniPath() override { return system_ini; }
  const Profile& Ini() override { return ini; }
  const Registry& Reg() override { return registry; }
  int RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) override {
    calls.push_back("RunProgressWindow");
    seen_args = args;
    seen_always_on_top = settings.General.AlwaysOnTop;
    lookups_before_run = ini.paths.size();
    return result;
  }

  std::string missing;
  std::vector<std::string> said;
  bool display = true;
  bool sockets = true;
  bool exists = true;
  std::string system_ini;
  std::string printed;
  std::vector<std::string> warnings;
  std::vector<std::string> probed;
  std::string exe = "/opt/tools/netwait";
  // Differs from the application's initial exit code of 0, so a run that never took place cannot
  // pass for one that did.
  int result = 1;
  FakeProfile ini;
  FakeRegistry registry;
  std::vector<std::string> calls;
  std::vector<std::string> messages;
  std::vector<std::string> seen_args;
  // Starts at -1 so that a window that never ran is not mistaken for one that saw 0 or 1.
  int seen_always_on_top = -1;
  size_t lookups_before_run = 0;
};

struct StartResult {
  int exit_code;
  std::string ini_path;
};

// Picks the last mark, so "-/" would give "/" and "-" alone gives "-". kOptionMarks must not be
// empty, or the index would wrap around.
std::string LastMark() {
  return std::string(1, kOptionMarks[std::strlen(kOptionMarks) - 1]);
}

// The path is copied into the result because the settings record ends with this function.
StartResult Start(FakeAppEnv& env, const std::vector<std::string>& args = {"netwait"}) {
  CUplinkerApp app;
  CAppSettings settings;
  app.InitInstance(env, settings, args);
  return {app.ExitInstance(), settings.m_strIniPath};
}

TEST(UplinkerAppTest, WithoutSocketsShowsOneMessageAndExitsWithZero) {
  // The socket check comes before the display is considered, so both settings of |display| must
  // give the same outcome.
  for (bool display : {true, false}) {
    FakeAppEnv env;
    env.sockets = false;
    env.display = display;
    // If a run did take place, the exit code would be 7 and not 0.
    env.result = 7;
    const StartResult run = Start(env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(env.messages, std::vector<std::string>{"Windows sockets initialization failed."});
    EXPECT_EQ(env.calls, (std::vector<std::string>{"InitUi", "SocketsAvailable"}));
    // Nothing read: no path settled, no lookups.
    EXPECT_EQ(run.ini_path, "");
    EXPECT_TRUE(env.ini.paths.empty());
    EXPECT_EQ(env.registry.opens, 0);
  }
}

// FakeAppEnv does not override RunWithoutDisplay, so this goes through the default in AppEnv,
// which calls NoDisplay and returns -1.
TEST(UplinkerAppTest, WithoutADisplaySaysSoAndExitsWithMinusOne) {
  FakeAppEnv env;
  env.display = false;
  const StartResult run = Start(env);
  EXPECT_EQ(run.exit_code, -1);
  EXPECT_EQ(run.exit_code & 0xFF, 255);  // what the 8-bit exit status carries
  EXPECT_EQ(env.calls, (std::vector<std::string>{"InitUi", "SocketsAvailable", "NoDisplay"}));
  EXPECT_TRUE(env.messages.empty());
}

// Too few descriptors or too little memory: one line, exit -1 (255), before the toolkit
// starts and before anything is read or checked. --help still answers.
TEST(UplinkerAppTest, WithoutTheResourcesOfARunSaysSoOnceAndExitsWithMinusOne) {
  FakeAppEnv env;
  env.missing = "uplinker: too few descriptors";
  const StartResult run = Start(env);
  EXPECT_EQ(run.exit_code & 0xFF, 255);
  EXPECT_EQ(env.said, std::vector<std::string>{"uplinker: too few descriptors"});
  EXPECT_TRUE(env.calls.empty());
  EXPECT_TRUE(env.messages.empty());
  EXPECT_TRUE(env.ini.paths.empty());
  EXPECT_EQ(env.registry.opens, 0);
  FakeAppEnv help;
  help.missing = "uplinker: too few descriptors";
  EXPECT_EQ(Start(help, {"netwait", "--help"}).exit_code, 0);
  EXPECT_TRUE(help.said.empty());
}

// A platform that can run without windows: the run gets the settings and arguments a
// windowed one would, and its result is the exit code.
class TerminalAppEnv : public FakeAppEnv {
 public:
  // Replaces the default completely, which is why "NoDisplay" must not appear among the calls.
  int RunWithoutDisplay(CAppSettings&, const std::vector<std::string>& args) override {
    calls.push_back("RunWithoutDisplay");
    seen_args = args;
    lookups_before_run = ini.paths.size();
    return result;
  }
};

TEST(UplinkerAppTest, WithoutADisplayAPlatformMayRunInTheTerminal) {
  TerminalAppEnv env;
  env.display = false;
  env.result = 201;
  const StartResult run = Start(env, {"netwait", "-time:3"});
  EXPECT_EQ(run.exit_code, 201);
  EXPECT_EQ(env.calls,
            (std::vector<std::string>{"InitUi", "SocketsAvailable", "RunWithoutDisplay"}));
  EXPECT_EQ(env.seen_args, (std::vector<std::string>{"netwait", "-time:3"}));
  EXPECT_GT(env.lookups_before_run, 0u);  // the settings were read first
}

TEST(UplinkerAppTest, TheProgressWindowsResultIsTheExitCode) {
  for (int result : {1, 2, 201, -1, 0}) {
    FakeAppEnv env;
    env.result = result;
    const std::vector<std::string> args = {"netwait", "-time:5", "app --x"};
    const StartResult run = Start(env, args);
    EXPECT_EQ(run.exit_code, result);
    EXPECT_EQ(env.calls,
              (std::vector<std::string>{"InitUi", "SocketsAvailable", "RunProgressWindow"}));
    EXPECT_TRUE(env.messages.empty());
    EXPECT_EQ(env.seen_args, args);
    // Every setting was loaded, from the settled path, before the window ran.
    EXPECT_EQ(env.lookups_before_run, 37u);
    EXPECT_EQ(env.ini.paths, std::vector<std::string>(37, "/opt/tools/Uplinker.ini"));
    EXPECT_EQ(env.registry.opens, 74);
    EXPECT_EQ(env.seen_always_on_top, 1);
  }
}

// Covers where the path comes from. An ini option without a value counts as none, so "-ini" and
// "-ini:" fall back to the executable's directory, and a name without a directory gives the bare
// file name.
TEST(UplinkerAppTest, SettlesTheSettingsFilePath) {
  const struct {
    std::string exe;
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {"/opt/tools/netwait", {"netwait"}, "/opt/tools/Uplinker.ini"},
      {"/netwait", {"netwait"}, "/Uplinker.ini"},
      {"netwait", {"netwait"}, "Uplinker.ini"},
      {"", {"netwait"}, "Uplinker.ini"},
      {"/opt/t\xC3\xB6\xC3\xB6ls/netwait", {"netwait"}, "/opt/t\xC3\xB6\xC3\xB6ls/Uplinker.ini"},
      {"/opt/tools/netwait", {"netwait", "-ini"}, "/opt/tools/Uplinker.ini"},
      {"/opt/tools/netwait", {"netwait", "-ini:"}, "/opt/tools/Uplinker.ini"},
      {"/opt/tools/netwait", {"netwait", "-INI:/etc/Site.ini"}, "/etc/Site.ini"},
      // Neither made absolute nor tested; introduced by this platform's last option mark
      // ("/" on Windows).
      {"/opt/tools/netwait", {"netwait", LastMark() + "ini=site.ini"}, "site.ini"},
      {"/opt/tools/netwait", {"netwait", "-ini:../No/Such.ini"}, "../No/Such.ini"},
  };
  for (const auto& c : cases) {
    // Uses the last argument, so each row needs at least one.
    SCOPED_TRACE(c.exe + " " + c.args.back());
    FakeAppEnv env;
    env.exe = c.exe;
    const StartResult run = Start(env, c.args);
    EXPECT_EQ(run.ini_path, c.path);
    // Stops here when nothing was looked up, since front() on an empty vector is undefined.
    ASSERT_FALSE(env.ini.paths.empty());
    EXPECT_EQ(env.ini.paths.front(), c.path);
  }

  CUplinkerApp app;
  CAppSettings settings;
  // An empty path is the only sign that none was chosen: a path already set survives the call, and
  // clearing it brings the default back.
  settings.m_strIniPath = "kept/as.ini";
  app.ResolveIniPath(settings, "/opt/tools/netwait");
  EXPECT_EQ(settings.m_strIniPath, "kept/as.ini");
  settings.m_strIniPath.clear();
  app.ResolveIniPath(settings, "/opt/tools/netwait");
  EXPECT_EQ(settings.m_strIniPath, "/opt/tools/Uplinker.ini");
}

// The directory ends at the system's own separator, which the environment names.
TEST(UplinkerAppTest, SplitsTheExecutablePathAtTheSystemsSeparator) {
  struct BackslashEnv : FakeAppEnv {
    char DirectorySeparator() override { return '\\'; }
  };
  BackslashEnv env;
  // The forward slash is part of the file name here. Splitting at it would give
  // "C:\Tools\net/Uplinker.ini", so the row fails if the separator is not taken from the
  // environment.
  env.exe = "C:\\Tools\\net/wait.exe";
  EXPECT_EQ(Start(env, {"netwait"}).ini_path, "C:\\Tools\\Uplinker.ini");

  CUplinkerApp app;
  CAppSettings settings;
  // The separator is passed explicitly because the parameter defaults to '/', which does not occur
  // in this path.
  app.ResolveIniPath(settings, "C:\\Tools\\netwait.exe", '\\');
  EXPECT_EQ(settings.m_strIniPath, "C:\\Tools\\Uplinker.ini");
  settings.m_strIniPath.clear();
  app.ResolveIniPath(settings, "netwait.exe", '\\');
  EXPECT_EQ(settings.m_strIniPath, "Uplinker.ini");
}

// Help and version are answered before anything else happens: no toolkit, no sockets, no
// settings read, so that asking for them can never run a check or a failure action.
TEST(UplinkerAppTest, HelpAndVersionPrintTheirTextAndTouchNothingElse) {
  const std::string mark = LastMark();
  const struct {
    std::vector<std::string> args;
    bool version;
  } cases[] = {
      {{"netwait", "--help"}, false},
      {{"netwait", "-h"}, false},
      {{"netwait", mark + "?"}, false},
      {{"netwait", mark + "HELP"}, false},
      {{"netwait", "-time:3", "app", "--help", "--version"}, false},
      {{"netwait", "--version"}, true},
      {{"netwait", "--show-settings", "--version"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    FakeAppEnv env;
    env.result = 201;
    const StartResult run = Start(env, c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(env.printed, c.version ? VersionText() : UsageText(false));
    EXPECT_TRUE(env.calls.empty()) << testing::PrintToString(env.calls);
    EXPECT_TRUE(env.ini.paths.empty());
    EXPECT_EQ(env.registry.opens, 0);
    EXPECT_TRUE(env.warnings.empty());
  }
}

// The usage text's options form two columns on both platforms: each description starts in
// the same column, on the option's line or, when the option is too wide, on the next one.
TEST(UplinkerAppTest, UsageTextKeepsItsOptionsInTwoColumns) {
  constexpr size_t kColumn = 19;
  for (const bool windows : {false, true}) {
    SCOPED_TRACE(windows ? "windows" : "linux");
    const std::string text = UsageText(windows);
    const size_t begin = text.find("Options");
    const size_t end = text.find("\n\n", begin);
    ASSERT_NE(end, std::string::npos);
    std::vector<std::string> lines;
    for (size_t at = text.find('\n', begin) + 1; at < end;) {
      const size_t next = text.find('\n', at);
      lines.push_back(text.substr(at, next - at));
      at = next + 1;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      SCOPED_TRACE(line);
      ASSERT_GT(line.size(), kColumn);
      const size_t gap = line.find("  ", 2);
      if (gap == std::string::npos) {
        // Too wide for the column: its description is the next line.
        ASSERT_LT(i + 1, lines.size());
        EXPECT_EQ(lines[i + 1].find_first_not_of(' '), kColumn);
        continue;
      }
      EXPECT_EQ(line.find_first_not_of(' ', gap), kColumn);
    }
  }
}

// --show-settings reads every layer as a run would, prints them and ends; a warning makes
// the exit code 3, so that a configuration can be checked by a script.
TEST(UplinkerAppTest, ShowSettingsPrintsTheSettingsWithoutARun) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string line;  // one line the listing holds
    size_t warnings;
  } cases[] = {
      {{"netwait", "--show-settings"}, 0, "General/WaitTime=0\tdefault\n", 0},
      {{"netwait", "--show-settings", "-time:3"}, 0, "General/WaitTime=3\tcommand line\n", 0},
      {{"netwait", "-time:2m", "--show-settings"}, 3, "General/WaitTime=2\tcommand line\n", 1},
      {{"netwait", "--show-settings", "--time=4"}, 3, "General/WaitTime=0\tdefault\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeAppEnv env;
    const StartResult run = Start(env, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_TRUE(env.calls.empty()) << testing::PrintToString(env.calls);
    EXPECT_NE(env.printed.find(c.line), std::string::npos) << env.printed;
    EXPECT_EQ(env.warnings.size(), c.warnings) << testing::PrintToString(env.warnings);
    EXPECT_EQ(env.ini.paths.size(), 37u);  // every setting looked up, as in a run
  }
}

TEST(UplinkerAppTest, ARunSaysEveryWarningAndGoesOn) {
  FakeAppEnv env;
  const StartResult run = Start(env, {"netwait", "--ini=/etc/site.ini", "-time:2m"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.ini_path, "/opt/tools/Uplinker.ini");
  EXPECT_EQ(env.warnings,
            (std::vector<std::string>{
                "command line: --ini= is not an option; did you mean -ini:? (passed over)",
                "command line: -time:2m: \"2m\" is not a whole number; read as 2"}));
  EXPECT_EQ(env.calls,
            (std::vector<std::string>{"InitUi", "SocketsAvailable", "RunProgressWindow"}));
}

// Without a file beside the program, the system-wide one; never when -ini: names one.
TEST(UplinkerAppTest, FallsBackToTheSystemSettingsFile) {
  const struct {
    bool exists;
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {true, {"netwait"}, "/opt/tools/Uplinker.ini"},
      {false, {"netwait"}, "/etc/uplinker/Uplinker.ini"},
      {false, {"netwait", "-ini:/srv/x.ini"}, "/srv/x.ini"},
  };
  for (const auto& c : cases) {
    FakeAppEnv env;
    env.system_ini = "/etc/uplinker/Uplinker.ini";
    env.exists = c.exists;
    EXPECT_EQ(Start(env, c.args).ini_path, c.path);
  }
  FakeAppEnv env;  // a platform without one keeps the path beside the program
  env.exists = false;
  EXPECT_EQ(Start(env).ini_path, "/opt/tools/Uplinker.ini");
}

}  // namespace
