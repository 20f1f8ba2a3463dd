// The three kinds of message box the program shows. Each call returns once the user has
// dismissed the box; each box has one OK button.
#ifndef UPLINKER_BASE_MESSAGE_BOX_H_
#define UPLINKER_BASE_MESSAGE_BOX_H_

#include <string>

#include "base/exe_path.h"

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Warning icon, the application title as caption, owned by the main window if one exists.
  virtual void Alert(const std::string& text) = 0;
  // No icon, |caption| as caption, owned by the progress window.
  virtual void Show(const std::string& text, const std::string& caption) = 0;
  // No icon, |caption| as caption, no owner window.
  virtual void ShowUnowned(const std::string& text, const std::string& caption) = 0;
};

// The application title: the program file's name without directory and extension (a name
// that only begins with a dot keeps it).
std::string ApplicationTitle(const std::string& exe_path,
                             const std::string& separators = kPathSeparators);

#endif  // UPLINKER_BASE_MESSAGE_BOX_H_
