// Reading INI settings files.
#ifndef UPLINKER_SETTINGS_PROFILE_H_
#define UPLINKER_SETTINGS_PROFILE_H_

#include <cstddef>
#include <string>
#include <vector>

// Looks up one key of an INI file, as a buffer-filling profile reader does.
class Profile {
 public:
  virtual ~Profile() = default;

  // Returns the value of |key| in |section| of the file at |path|, or |def| when the file,
  // the section or the key does not exist or cannot be read. The result is cut to
  // |buffer_size| - 1 bytes (never inside a UTF-8 character). Section and key names match
  // without regard to ASCII case; the first occurrence wins.
  virtual std::string GetString(const std::string& section, const std::string& key,
                                const std::string& def, size_t buffer_size,
                                const std::string& path) const = 0;

  // The whole text of the file at |path| (UTF-8), for a walk over every line: the warnings
  // about names and lines that GetString silently passes over. False when the file cannot be
  // read, with |*problem| saying why in words that follow its path ("does not exist", "is a
  // directory", "cannot be read: Permission denied"). A reader that cannot tell returns false
  // with an empty |*problem|, as this default does: it then gives no such warnings.
  virtual bool ReadText(const std::string& path, std::string* text, std::string* problem) const;
};

// One line of an INI text that means something, as FindProfileValue reads it: a section
// header, a key=value line (|section| empty before the first header: never read), or a line
// that is neither and is skipped (|key| empty).
struct ProfileLine {
  enum class Kind { kSection, kEntry, kNotKeyValue };
  Kind kind;
  int number;           // counted from 1
  std::string section;  // the header's name, or the section the line is in (as written)
  std::string key;      // kEntry only, trimmed
};
std::vector<ProfileLine> ProfileLines(const std::string& text);

// Parses INI text held in memory (UTF-8, as SettingsFileText gives it); the same rules as the
// file reader, for an already-read file. Returns false when the key is not there (so that the
// caller applies the default).
// Rules: lines end with LF or CR LF; a line whose first non-blank character is ';' or '#' is a
// comment (there are no comments after values); "[name]" starts a section (text after ']' is
// ignored); "key=value" splits at the first '='; blanks around names and values are trimmed;
// one pair of matching double or single quotes around the value is removed, keeping what is
// inside as it is; lines before the first section or without '=' are ignored. Names match
// without regard to ASCII case; only the first section of a name is read (a repeated section
// is not), and in it the first matching key wins. The value ends at a NUL byte, as it would in
// a zero-terminated buffer.
bool FindProfileValue(const std::string& text, const std::string& section, const std::string& key,
                      std::string* value);

// Cuts |value| to at most |max_bytes| bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& value, size_t max_bytes);

// The profile reader over real files. Reads the file afresh on every lookup; only regular
// files count, and only their first kSettingsFileCap bytes (settings/read_file.h) are read.
// The text is UTF-8, with or without its byte-order mark, or UTF-16LE after its byte-order
// mark (read as UTF-8). A path without a directory is relative to the current directory.
class FileProfile : public Profile {
 public:
  std::string GetString(const std::string& section, const std::string& key, const std::string& def,
                        size_t buffer_size, const std::string& path) const override;
  bool ReadText(const std::string& path, std::string* text, std::string* problem) const override;
};

#endif  // UPLINKER_SETTINGS_PROFILE_H_
