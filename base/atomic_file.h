// Putting a whole file in place at once: what a reader of |path| sees is the old contents or
// the new, never a part. The text goes to a temporary file in the same directory, which is
// then renamed over |path| (atomic_file-posix.cc; a Windows build gives its own).
#ifndef UPLINKER_BASE_ATOMIC_FILE_H_
#define UPLINKER_BASE_ATOMIC_FILE_H_

#include <string>

// Writes |text| as the whole of |path|, readable by everyone (the report is no secret: its
// URLs are shown without passwords). False with the system's reason in |why| when it could
// not; the temporary file is then removed and |path| is as it was.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& why);

#endif  // UPLINKER_BASE_ATOMIC_FILE_H_
