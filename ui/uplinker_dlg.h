// The progress window's logic: its initialisation, the check sequence that its timer drives,
// Cancel, and the two ways out (starting the application, the failure action).
#ifndef UPLINKER_UI_UPLINKER_DLG_H_
#define UPLINKER_UI_UPLINKER_DLG_H_

#include <string>
#include <vector>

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
};

class CUplinkerDlg {
 public:
  CUplinkerDlg(CAppSettings& settings, std::vector<std::string> args, ProgressView& view,
               DlgServices services);

  // Icons, command-line overrides, first status text, stage flags, Cancel lock,
  // always-on-top, size, position and, last, the check timer.
  bool OnInitDialog();
  // One tick of the check sequence for ID_CHECK_TIMER; any other id does nothing.
  void OnTimer(unsigned id);
  // The Cancel command. Ignored while Cancel is disabled.
  void OnCancelClicked();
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

 private:
  void SetStageStatus(const std::string& text, int n);

  CAppSettings& settings_;
  std::vector<std::string> args_;
  ProgressView& view_;
  DlgServices services_;
};

extern const char kFirstStatusText[];      // "Checking for Internet Conneciton..."
extern const char kCancelledStatusText[];  // "Internet Connection Check Canceled."

#endif  // UPLINKER_UI_UPLINKER_DLG_H_
