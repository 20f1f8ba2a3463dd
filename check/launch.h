// Starting the configured application.
#ifndef UPLINKER_CHECK_LAUNCH_H_
#define UPLINKER_CHECK_LAUNCH_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Splits a command line by the rules a program's C runtime applies to its own command line:
// blanks (space, tab) separate, double quotes group, and backslashes are literal except
// before a double quote (2n backslashes + quote: n backslashes and the quote toggles
// quoting; 2n+1 backslashes + quote: n backslashes and a literal quote). Inside quotes, two
// double quotes give one literal quote and the quoted part continues. A quote left open
// runs to the end. The first word, the program, follows the path rule: quotes only group
// and every backslash is kept. Leading blanks are skipped; a text of blanks only gives no
// words at all.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// |arg| quoted so that SplitCommandLine (and a C runtime's splitting) gives it back unchanged
// as any word after the first: an argument without blanks or quotes stays as it is; any
// other is put in quotes, with the backslashes before a quote (or before the closing quote)
// doubled and each quote escaped.
std::string QuoteArgument(const std::string& arg);

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] (searched on PATH) with |argv|, inheriting the environment, the working
  // directory and the standard streams, and no other descriptors. Does not wait. False when
  // the start failed for any reason.
  virtual bool Start(const std::vector<std::string>& argv) = 0;
  // Starts the whole |command_line|, program and arguments in one text. By default it is
  // split with SplitCommandLine and handed to Start; a system whose process creation takes
  // the command line itself passes the text on unchanged.
  virtual bool StartCommandLine(const std::string& command_line) {
    return Start(SplitCommandLine(command_line));
  }
  // The process id of the program the last successful Start started; 0 when unknown.
  virtual long LastPid() const { return 0; }

  // Hands the rest of the run over to |argv|. Where a process can take on another program,
  // this process becomes argv[0] (same pid, the environment and descriptors of Start, default
  // signal dispositions, empty mask), and the call returns only when that failed. Elsewhere
  // the program is started as by Start and waited for, and |exit_code| receives its exit
  // code. False when the program could not be started.
  virtual bool HandOver(const std::vector<std::string>& argv, int& exit_code) = 0;
  // HandOver for a whole command line, split as StartCommandLine splits it.
  virtual bool HandOverCommandLine(const std::string& command_line, int& exit_code) {
    return HandOver(SplitCommandLine(command_line), exit_code);
  }
  // Where HandOver replaces this process, it calls |hook| once it has found the program and
  // checked that the system will run it, right before the process becomes it: what has to be
  // said before nothing of this program runs any more is then said only for a hand-over that
  // goes ahead. A HandOver that waits for the program never calls it. Empty: none.
  virtual void SetHandOverHook(std::function<void()> hook) { (void)hook; }

  // Why the last failed Start or HandOver failed, in the system's words ("No such file or
  // directory"); empty when the system gave no reason.
  virtual std::string FailureReason() const { return std::string(); }
};

// The exit code of a run whose application could not be started, as a shell gives for a
// command it cannot run: never 1, which says that every check passed and it started.
constexpr int kCannotStartExitCode = 127;

// The end of a run in hand-over mode, once the progress window has closed: hands over to
// |command_line|. When that fails, shows "Can not create process." (caption "ERROR:") and
// gives kCannotStartExitCode; otherwise gives the application's exit code (on systems where the
// call returns).
class MessageBoxes;
int HandOverApplication(Launcher& launcher, MessageBoxes& boxes, const std::string& command_line);

std::unique_ptr<Launcher> NewSystemLauncher();

#endif  // UPLINKER_CHECK_LAUNCH_H_
