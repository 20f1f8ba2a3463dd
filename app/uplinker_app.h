// The application object: carries the program from start to exit code.
#ifndef UPLINKER_APP_UPLINKER_APP_H_
#define UPLINKER_APP_UPLINKER_APP_H_

#include <string>
#include <vector>

class CAppSettings;
class Profile;
class Registry;

// What start-up needs from the system.
class AppEnv {
 public:
  virtual ~AppEnv() = default;
  // What a run needs that the process lacks (free descriptors, address space for the
  // toolkit), as one line that says so; empty when it has what a run needs.
  virtual std::string MissingResources() { return std::string(); }
  // Says |line| on standard error; nothing else is shown.
  virtual void SayOnStderr(const std::string& line) { (void)line; }
  // Prepares the user-interface toolkit. False when there is no display to show windows on.
  virtual bool InitUi() = 0;
  // True when the process can use IPv4 sockets (the probes rely on it).
  virtual bool SocketsAvailable() = 0;
  // The full path of the program's executable file.
  virtual std::string ExecutablePath() = 0;
  // The character that separates directories in ExecutablePath().
  virtual char DirectorySeparator() { return '/'; }
  // Shows the start-up failure |text| to the user (a message box, or standard error when
  // there is no display) and returns when it has been dismissed.
  virtual void StartupMessage(const std::string& text) = 0;
  // Says on standard error that the progress window cannot be shown (no display).
  virtual void NoDisplay() = 0;
  // Prints |text| (whole lines) for the user who asked for it: standard output, or where a
  // platform has none, a message box.
  virtual void PrintText(const std::string& text) = 0;
  // Says one settings warning (settings/warnings.h): standard error and the system log at
  // warning priority.
  virtual void Warn(const std::string& line) = 0;
  // True when something exists at |path| (the default settings file is looked for).
  virtual bool PathExists(const std::string& path) = 0;
  // The settings file read when none is named and the executable's directory holds none;
  // empty for none.
  virtual std::string SystemIniPath() { return std::string(); }
  // The run where InitUi found no display: returns its exit code. Unless a platform can run
  // without windows, it says so (NoDisplay) and returns -1.
  virtual int RunWithoutDisplay(CAppSettings& settings, const std::vector<std::string>& args) {
    (void)settings;
    (void)args;
    NoDisplay();
    return -1;
  }
  virtual const Profile& Ini() = 0;
  virtual const Registry& Reg() = 0;
  // Runs the progress window modally; returns its result, or -1 when it cannot be created.
  virtual int RunProgressWindow(CAppSettings& settings, const std::vector<std::string>& args) = 0;
};

class CUplinkerApp {
 public:
  // Result of the progress window's modal run; 0 until it ends.
  int m_nExitCode = 0;

  // Start-up: sockets, settings-file path, settings, the modal run. The program has no
  // message loop of its own: when this returns, ExitInstance() gives the exit code.
  // --help and --version print their text and end with 0 before anything else: no settings,
  // no toolkit, no sockets. --show-settings reads the settings, prints them and ends with 0,
  // or 3 when there was a warning, without a window or a check.
  void InitInstance(AppEnv& env, CAppSettings& settings, const std::vector<std::string>& args);
  // Returns the exit code.
  int ExitInstance() { return m_nExitCode; }

  // Sets settings.m_strIniPath from the command line's "ini" option.
  void ParseIniOption(CAppSettings& settings, const std::vector<std::string>& args);
  // Leaves a path from the command line alone; otherwise the executable's directory (up to
  // its last |separator|) + "Uplinker.ini" ("Uplinker.ini" alone when |exe_path| has no
  // directory).
  void ResolveIniPath(CAppSettings& settings, const std::string& exe_path, char separator = '/');
  // The same, then the environment's system-wide file when nothing exists at the path beside
  // the executable.
  void ResolveIniPath(CAppSettings& settings, AppEnv& env);
};

// --show-settings after a warning.
constexpr int kExitSettingsWarned = 3;

extern const char kSocketsFailedText[];  // "Windows sockets initialization failed."

#endif  // UPLINKER_APP_UPLINKER_APP_H_
