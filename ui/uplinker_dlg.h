// The progress window's logic: its initialisation, the check sequence that its timer drives,
// Cancel, and the two ways out (starting the application, the failure action).
#ifndef UPLINKER_UI_UPLINKER_DLG_H_
#define UPLINKER_UI_UPLINKER_DLG_H_

#include <string>
#include <vector>

#include "check/run_log.h"
#include "ui/logged_view.h"

class CAppSettings;
class Launcher;
class MessageBoxes;
class NetworkProbes;
class ProgressView;
class SessionManager;

constexpr unsigned ID_CHECK_TIMER = 1001;
constexpr unsigned kCheckPeriodMs = 1000;
constexpr int IDC_STATUS = 1000;
// <windows.h> defines these two as macros of the same values.
#ifndef IDOK
constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
constexpr int IDCANCEL = 2;
#endif

// The services the window reaches the system through.
struct DlgServices {
  NetworkProbes* probes;
  Launcher* launcher;
  SessionManager* sessions;
  MessageBoxes* boxes;
  // The characters that introduce a command-line option on this platform.
  const char* option_marks = "-/";
  // Where the run reports on itself; null: nowhere.
  RunLog* log = nullptr;
};

class CUplinkerDlg {
 public:
  CUplinkerDlg(CAppSettings& settings, std::vector<std::string> args, ProgressView& view,
               DlgServices services);

  // Icons, command-line overrides, first status text, stage flags, Cancel lock,
  // always-on-top, size, position and, last, the check timer.
  bool OnInitDialog();
  // One tick of the check sequence for ID_CHECK_TIMER; any other id does nothing. Between
  // its stages the window handles pending input; once the window has ended (a Cancel then,
  // or inside a probe's message box) the tick does nothing more: no further probe, no
  // time-out, no message window, no failure action.
  void OnTimer(unsigned id);
  // The Cancel command. Ignored while Cancel is disabled, and once the window has ended.
  void OnCancelClicked();
  // A request from outside to stop the run (SIGTERM, SIGHUP): ends it as Cancel does,
  // whatever the Cancel lock, also from inside the message window or a message box, which the
  // view closes afterwards. Nothing is started after it and no failure action follows.
  void OnStopRequest();
  // In hand-over mode, the command line the process is to become once the window has
  // closed; empty when the run ended any other way.
  const std::string& HandOverCommandLine() const { return m_strHandOver; }
  bool CancelEnabled() const;

  // The command-line scan of the overrides.
  void ParseCommandLine();
  // Starts General/Application; shows "Can not create process." when the start fails.
  void LaunchApplication();
  // The failure-action step: maps General/FailAction and requests the exit.
  void DoFailAction();
  bool DoExitWindows(unsigned flags);

  bool GetLocalAddress(std::string& address);
  bool CanResolve(std::string host);
  bool CanPing(std::string host);
  bool CanConnect(std::string host_port);
  bool CanFetch(std::string url, std::string& redirected_to);

  // The check state.
  int m_bConnected = false;
  int m_bAddressOk = true;
  int m_bResolveOk = true;
  int m_bPingOk = true;
  int m_bConnectOk = true;  // General/ConnectHost
  int m_bURLOk = true;      // General/CheckURL
  int m_nTicks = 0;
  std::string m_strHandOver;

 private:
  // Shows the "%s %d" status of a stage and lets the window handle what is pending before
  // the stage's probe blocks. False when the tick must stop.
  bool ShowStage(const std::string& text, int n);
  bool KeepGoing();
  void End(int result);

  bool ended_ = false;

  RunLog& Log() { return services_.log ? *services_.log : no_log_; }

  CAppSettings& settings_;
  std::vector<std::string> args_;
  DlgServices services_;
  RunLog no_log_;
  // Every status text passes through it to the log.
  LoggedView logged_view_;
  ProgressView& view_;
};

extern const char kFirstStatusText[];      // "Checking for Internet Conneciton..."
extern const char kCancelledStatusText[];  // "Internet Connection Check Canceled."

#endif  // UPLINKER_UI_UPLINKER_DLG_H_
