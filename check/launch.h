// Starting the configured application.
#ifndef UPLINKER_CHECK_LAUNCH_H_
#define UPLINKER_CHECK_LAUNCH_H_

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
};

std::unique_ptr<Launcher> NewSystemLauncher();

#endif  // UPLINKER_CHECK_LAUNCH_H_
