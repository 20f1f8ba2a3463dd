/*
 * Builds the program's settings from a fixed schema by laying sources over one another: built-in
 * default, settings file, machine-wide registry key, per-user registry key and, last, the command
 * line. Load walks the schema once, writes each field through the row's accessor and notes in
 * sources_, by row position, which layer gave the value. ApplyCommandLine then overrides General
 * fields and their sources, so it has to come after Load, which sets them all afresh. SourceOf and
 * SourceName answer from what these two recorded. Warnings are worked out beside the reading and
 * never change a value.
 */
#include "settings/app_settings.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "base/ascii.h"
#include "settings/command_line.h"
#include "settings/decimal.h"
#include "settings/warnings.h"

namespace {

// Sizes count a terminating zero, as in GetString's callers' contract: the reader cuts the text to
// one byte less, so a string from the settings file has at most 2047 bytes.
constexpr size_t kIniNumberBuffer = 256;
constexpr size_t kIniStringBuffer = 2048;
// A registry value larger than this is not cut: Query fails and the layer below keeps its say. The
// size includes the stored terminating zero, which leaves 1023 bytes of text.
constexpr size_t kRegistryBuffer = 1024;
// Ends in a backslash because a section name is appended to open one section's key. kProgramKey
// has none, as it is the root under which ListValues reports sections as subkeys.
constexpr char kSubkeyPrefix[] = "Software\\Velmora\\Uplinker\\";
constexpr char kProgramKey[] = "Software\\Velmora\\Uplinker";

// The initializers are positional: number default, text default, number accessor, text accessor. A
// numeric row leaves its text accessor null, and Load relies on that to pick the field. The lambda
// captures nothing and returns a reference, so one row can both read and write the field of
// whatever CAppSettings it is given.
#define NUMBER(section, key, type, def, field)                                                 \
  {                                                                                            \
    section, key, type, def, nullptr, [](CAppSettings& s) -> int& { return s.field; }, nullptr \
  }
// The mirror of NUMBER: the number default is 0 and the number accessor null, so only the text
// side of the row may be used.
#define TEXT(section, key, def, field)                          \
  {                                                             \
    section, key, SettingType::kString, 0, def, nullptr,        \
        [](CAppSettings& s) -> std::string& { return s.field; } \
  }

// The schema in the order of the walk.
const SettingRow kSchema[] = {
    NUMBER("General", "AlwaysOnTop", SettingType::kBool, 1, General.AlwaysOnTop),
    NUMBER("General", "Height", SettingType::kInt, 0, General.Height),
    NUMBER("General", "Width", SettingType::kInt, 0, General.Width),
    NUMBER("General", "Left", SettingType::kInt, 0, General.Left),
    NUMBER("General", "Top", SettingType::kInt, 0, General.Top),
    NUMBER("General", "WaitTime", SettingType::kInt, 0, General.WaitTime),
    NUMBER("General", "DisableCancel", SettingType::kBool, 0, General.DisableCancel),
    TEXT("General", "IPAddress", "", General.IPAddress),
    TEXT("General", "ResolveHost", "", General.ResolveHost),
    TEXT("General", "PingHost", "", General.PingHost),
    TEXT("General", "ConnectHost", "", General.ConnectHost),
    TEXT("General", "CheckURL", "", General.CheckURL),
    TEXT("General", "Application", "", General.Application),
    TEXT("General", "FailAction", "", General.FailAction),
    NUMBER("General", "ExecApplication", SettingType::kBool, 0, General.ExecApplication),
    TEXT("Status", "CheckingNetwork", "Checking for Internet Conneciton...",
         Status.CheckingNetwork),
    TEXT("Status", "CheckingIPAddress", "Checking IP address...", Status.CheckingIPAddress),
    TEXT("Status", "ResolvingHost", "Resolving Host...", Status.ResolvingHost),
    TEXT("Status", "PingingHost", "Pinging Host...", Status.PingingHost),
    TEXT("Status", "ConnectingHost", "Connecting to Host...", Status.ConnectingHost),
    TEXT("Status", "CheckingURL", "Checking URL...", Status.CheckingURL),
    TEXT("Status", "InternetConnected", "Internet Connected.", Status.InternetConnected),
    TEXT("Status", "StartingApplication", "Starting Application...", Status.StartingApplication),
    TEXT("Status", "TimedOut", "Timed out: Internet not Connected.", Status.TimedOut),
    TEXT("Message", "Title", "", Message.Title),
    TEXT("Message", "ErrorURL", "", Message.ErrorURL),
    NUMBER("Message", "Height", SettingType::kInt, 0, Message.Height),
    NUMBER("Message", "Width", SettingType::kInt, 0, Message.Width),
    NUMBER("Message", "Left", SettingType::kInt, 0, Message.Left),
    NUMBER("Message", "Top", SettingType::kInt, 0, Message.Top),
    NUMBER("Message", "Timer", SettingType::kInt, 0, Message.Timer),
    // Read after the settings the program has always read, in their order.
    TEXT("General", "CheckURLStatus", "", General.CheckURLStatus),
    TEXT("General", "ReportFile", "", General.ReportFile),
    NUMBER("General", "ShowReasons", SettingType::kBool, 0, General.ShowReasons),
    NUMBER("Message", "KeepChecking", SettingType::kBool, 0, Message.KeepChecking),
    NUMBER("General", "PortalLogin", SettingType::kBool, 0, General.PortalLogin),
    NUMBER("General", "PortalWaitTime", SettingType::kInt, 300, General.PortalWaitTime),
};

#undef NUMBER
#undef TEXT

// The whole text is the word, in any mix of ASCII capitals and small letters.
bool IsWord(const std::string& text, const char* word) {
  // Both sides are lowered, so callers may spell the word either way. Nothing is trimmed here:
  // "true" matches TRUE, but a text with a blank before it does not, and an empty word matches
  // only an empty text.
  return AsciiLower(text) == AsciiLower(word);
}

// Each root's value of section/key as text: calls |store| once for the machine-wide and once
// for the per-user key, when that key holds a usable text value (with the root, when |store|
// takes it).
template <typename Store>
void ForEachRegistryText(const Registry& registry, const std::string& section,
                         const std::string& key, Store store) {
  // The order is the precedence: callers overwrite on each call, so the per-user value, stored
  // last, wins over the machine-wide one.
  for (RegRoot root : {RegRoot::kLocalMachine, RegRoot::kCurrentUser}) {
    const std::unique_ptr<RegistryKey> opened = registry.Open(root, kSubkeyPrefix + section);
    if (!opened) continue;
    RegType type = RegType::kOther;
    std::string data;
    // A missing, oversized or non-text value skips this root only. The caller is not called for
    // it, so what an earlier layer gave stays in place.
    if (!opened->Query(key, kRegistryBuffer, &type, &data)) continue;
    if (type != RegType::kSz && type != RegType::kExpandSz) continue;
    // Text must carry its terminating zero; a reader of the zero-terminated buffer sees it
    // only up to the first zero byte.
    if (!data.empty() && data.back() != '\0') continue;
    // Empty data passes the check above and is stored as an empty text, which does override lower
    // layers. Data of "abc", zero, "def", zero gives "abc".
    const size_t nul = data.find('\0');
    const std::string text = nul == std::string::npos ? data : data.substr(0, nul);
    // Chosen at compile time from the callable's parameters: Load needs the root to record the
    // source, while the ReadRegistry methods and LoadFreeSection take the text alone.
    if constexpr (std::is_invocable_v<Store, RegRoot, const std::string&>) {
      store(root, text);
    } else {
      store(text);
    }
  }
}

// The free section has no rows in kSchema, so it must be asked about separately or its header
// would be reported as unknown.
bool IsSchemaSection(const std::string& name) {
  if (IsFreeSection(name)) return true;
  for (const SettingRow& row : kSchema) {
    if (IsWord(name, row.section)) return true;
  }
  return false;
}

// The result points into kSchema itself, and ApplyCommandLine subtracts the array's start from it
// to get an index into sources_. Null means no such setting, which is also the answer for every
// key of the free section.
const SettingRow* FindRow(const std::string& section, const std::string& key) {
  for (const SettingRow& row : kSchema) {
    if (IsWord(section, row.section) && IsWord(key, row.key)) return &row;
  }
  return nullptr;
}

// The empty word is in the list because an empty FailAction is the default and deserves no
// warning.
bool IsKnownFailAction(const std::string& text) {
  for (const char* word : {"", "logoff", "reboot", "shutdown", "exit"}) {
    if (IsWord(text, word)) return true;
  }
  return false;
}

// What the reading rules make of |text| when it is not plainly a value of |row|'s type, as a
// warning's end; empty when it reads as written. In the settings file TRUE and FALSE stand for
// the default and for nothing with every type; in the registry only for booleans and texts.
std::string ValueProblem(const SettingRow& row, const std::string& text, bool from_registry) {
  // For an integer, TRUE and FALSE pass without a warning only in the settings file. From the
  // registry they go to DecimalToInt like any other text, so they are reported with the number
  // that results.
  const bool word = IsWord(text, "TRUE") || IsWord(text, "FALSE");
  switch (row.type) {
    case SettingType::kInt:
      if ((word && !from_registry) || IsWholeNumber(text)) return std::string();
      {
        // The same conversion that Load stores, so the warning names the value really in effect.
        const std::string read_as = std::to_string(DecimalToInt(text));
        for (char c : text) {
          if (c >= '0' && c <= '9') {
            // Digits that do not make the whole text: trailing text, or too many of them.
            std::string trimmed(Trim(text));
            // Steps over one sign, then over digits. "-12x" starts at 1 and stops at 3 of 4, so it
            // has trailing text; a number with too many digits runs to the end and is out of
            // range.
            size_t i = trimmed.empty() || (trimmed[0] != '+' && trimmed[0] != '-') ? 0 : 1;
            while (i < trimmed.size() && trimmed[i] >= '0' && trimmed[i] <= '9') ++i;
            if (i == trimmed.size()) return "out of range; read as " + read_as;
            return "not a whole number (trailing text); read as " + read_as;
          }
        }
        return "not a number; read as " + read_as;
      }
    case SettingType::kBool:
      if (word) return std::string();
      // Words such as "yes" or "1" land here: they read as 0 even where the setting's default is
      // 1.
      return "neither TRUE nor FALSE; read as FALSE: only TRUE is true";
    case SettingType::kString:
      // FailAction is the one text setting with a closed list of values. The two words are let
      // through because they stand for the default and for an empty text.
      if (std::strcmp(row.key, "FailAction") == 0 && !word && !IsKnownFailAction(text)) {
        return "unknown FailAction; nothing is done on a time-out (known: logoff, reboot, "
               "shutdown, exit)";
      }
      return std::string();
  }
  return std::string();
}

void WarnValue(SettingsWarnings* warnings, const std::string& where, const SettingRow& row,
               const std::string& text, bool from_registry) {
  // Load passes null when nobody asked for warnings, which also saves working out the problem.
  if (!warnings) return;
  const std::string problem = ValueProblem(row, text, from_registry);
  if (problem.empty()) return;
  warnings->Warn(where + ": [" + row.section + "] " + row.key + "=" + text + ": " + problem);
}

// The settings file's lines that GetString passes over without a word.
void WarnIniLines(const std::string& path, const std::string& text, SettingsWarnings& warnings) {
  // Names are kept lower-cased, since sections and keys match without regard to case.
  std::vector<std::string> sections_seen;
  std::vector<std::string> keys_seen;  // "section/key" in the section being read
  bool skipping = false;               // an unknown or repeated section: warned once
  for (const ProfileLine& line : ProfileLines(text)) {
    const std::string at = path + ": line " + std::to_string(line.number) + ": ";
    switch (line.kind) {
      case ProfileLine::Kind::kSection: {
        // Keys repeat only within one section: Height under General and Height under Message are
        // different settings.
        keys_seen.clear();
        const std::string lower = AsciiLower(line.section);
        bool again = false;
        for (const std::string& seen : sections_seen) again = again || seen == lower;
        sections_seen.push_back(lower);
        // Assumed until the header proves to be a known section seen for the first time. Entries
        // below a refused header then stay silent, so a whole bad section costs one warning.
        skipping = true;
        if (!IsSchemaSection(line.section)) {
          warnings.Warn(at + "unknown section [" + line.section + "]; its keys are not read");
        } else if (again) {
          warnings.Warn(at + "section [" + line.section +
                        "] again; only its first occurrence is read");
        } else {
          skipping = false;
        }
        break;
      }
      case ProfileLine::Kind::kNotKeyValue:
        warnings.Warn(at + "not a key=value line; skipped");
        break;
      case ProfileLine::Kind::kEntry: {
        // Both conditions are needed: an entry counts as outside any section only while no header
        // has been met.
        if (line.section.empty() && sections_seen.empty()) {
          warnings.Warn(at + line.key + " is outside any section; not read");
          break;
        }
        if (skipping) break;
        // Keys of the free section are the user's own names, so none is unknown, yet they still go
        // on to the check for repeats.
        if (!FindRow(line.section, line.key) && !IsFreeSection(line.section)) {
          warnings.Warn(at + "unknown key " + line.key + " in [" + line.section + "]; not read");
          break;
        }
        const std::string lower = AsciiLower(line.key);
        bool again = false;
        for (const std::string& seen : keys_seen) again = again || seen == lower;
        // With WaitTime=5 followed by waittime=9 in one section, the second line is reported and 5
        // is the value read.
        if (again) {
          warnings.Warn(at + "[" + line.section + "] " + line.key +
                        " again; only the first is read");
        }
        keys_seen.push_back(lower);
        break;
      }
    }
  }
}

// The registry's values below the program's key that no setting reads.
void WarnRegistryNames(const Registry& registry, RegRoot root, SettingsWarnings& warnings) {
  std::vector<std::string> sections_warned;
  const std::string where = registry.Where(root);
  // The listing comes value by value, not section by section, so an unknown section is remembered
  // in sections_warned to be reported once rather than for each of its values.
  registry.ListValues(root, kProgramKey, [&](const std::string& subkey, const std::string& name) {
    if (subkey.empty()) {
      warnings.Warn(where + ": value " + name + " is outside any section; not read");
      return;
    }
    if (!IsSchemaSection(subkey)) {
      for (const std::string& warned : sections_warned) {
        if (warned == subkey) return;
      }
      sections_warned.push_back(subkey);
      warnings.Warn(where + ": unknown section [" + subkey + "]; its values are not read");
      return;
    }
    if (!FindRow(subkey, name) && !IsFreeSection(subkey)) {
      warnings.Warn(where + ": unknown key " + name + " in [" + subkey + "]; not read");
    }
  });
}

}  // namespace

bool IsFreeSection(const std::string& name) {
  return IsWord(name, "Reasons");
}

// Hands out the array itself, not a copy. Callers should loop by reference, because SourceOf
// recognises a row by its address.
SettingRows SettingsSchema() {
  return {std::begin(kSchema), std::end(kSchema)};
}

// Keeps the addresses of both sources for later ReadInt, ReadBool and ReadString calls, so the two
// objects must outlive those calls. Loading again replaces every schema field and every recorded
// source, including those from the command line.
void CAppSettings::Load(const Profile& ini, const Registry& registry, SettingsWarnings* warnings) {
  ini_ = &ini;
  registry_ = &registry;

  // The settings file once as a whole: for the sources and the warnings; the values
  // themselves come through the reader as ever.
  std::string ini_text;
  std::string problem;
  const bool have_text = ini.ReadText(m_strIniPath, &ini_text, &problem);
  // The order of files_ is fixed: settings file, machine-wide, per-user. SourceName and the
  // warnings index it by these positions.
  files_[0] = {m_strIniPath, have_text};
  files_[1] = {registry.Where(RegRoot::kLocalMachine),
               registry.Readable(RegRoot::kLocalMachine, kProgramKey)};
  files_[2] = {registry.Where(RegRoot::kCurrentUser),
               registry.Readable(RegRoot::kCurrentUser, kProgramKey)};
  // A screenful per file at most; null when no one asked.
  CollectedWarnings unasked;
  // The capped collectors need somewhere to write even when no one asked; unasked serves as that
  // place and is dropped at the end.
  SettingsWarnings& out = warnings ? *warnings : unasked;
  // One cap for each source, so that a settings file full of mistakes cannot use up the room for
  // warnings about the registry.
  CappedWarnings capped[3] = {{out, files_[0].path}, {out, files_[1].path}, {out, files_[2].path}};
  SettingsWarnings* per_file[3] = {nullptr, nullptr, nullptr};
  if (warnings) {
    for (int i = 0; i < 3; ++i) per_file[i] = &capped[i];
  }
  // A missing file is normal unless m_bIniNamed is set; any other problem is reported either way.
  // The test compares the wording itself, so it must stay the same as the text ReadText gives for
  // a missing file.
  if (warnings && !have_text && !problem.empty() && (m_bIniNamed || problem != "does not exist")) {
    warnings->Warn(m_strIniPath + ": settings file " + problem + "; not read");
  }
  if (warnings && have_text) WarnIniLines(m_strIniPath, ini_text, capped[0]);
  if (warnings) {
    WarnRegistryNames(registry, RegRoot::kLocalMachine, capped[1]);
    WarnRegistryNames(registry, RegRoot::kCurrentUser, capped[2]);
  }

  // One pass per setting, the file's lookup then each root's, in the reading order; the
  // registry's texts are taken here rather than through ReadRegistry*, so that the layer
  // that gave each value is known without reading any source twice.
  sources_.assign(std::size(kSchema), SettingSource::kDefault);
  for (const SettingRow& row : kSchema) {
    // The row's place in kSchema is its index in sources_. The loop must therefore take rows by
    // reference: the address of a copy would give a meaningless index.
    SettingSource& source = sources_[&row - kSchema];
    std::string value;
    // Without the whole text (a reader that cannot give it) the file's part is not known.
    if (have_text && FindProfileValue(ini_text, row.section, row.key, &value)) {
      // The file counts as the source whenever it holds the key, even when its value is TRUE and
      // so only asks for the default.
      source = SettingSource::kSettingsFile;
      WarnValue(per_file[0], m_strIniPath, row, value, false);
    }
    // Exactly one of the two pointers is set, by the macro that made the row, and the row's type
    // decides which one is used below.
    int* number = row.number ? &row.number(*this) : nullptr;
    std::string* text = row.text ? &row.text(*this) : nullptr;
    switch (row.type) {
      case SettingType::kInt:
        *number = ReadIniInt(row.section, row.key, row.number_default);
        break;
      case SettingType::kBool:
        *number = ReadIniBool(row.section, row.key, row.number_default);
        break;
      case SettingType::kString:
        *text = ReadIniString(row.section, row.key, row.text_default);
        break;
    }
    // Runs for the machine-wide value and then the per-user one, so both the field and its source
    // end up from the last root that had a usable text. Without one, the settings file's result
    // stands.
    ForEachRegistryText(registry, row.section, row.key, [&](RegRoot root, const std::string& got) {
      const bool machine = root == RegRoot::kLocalMachine;
      source = machine ? SettingSource::kMachineFile : SettingSource::kUserFile;
      WarnValue(per_file[machine ? 1 : 2], files_[machine ? 1 : 2].path, row, got, true);
      switch (row.type) {
        // Unlike ReadIniInt, no words are recognised here, so TRUE does not bring back the
        // default.
        case SettingType::kInt:
          *number = DecimalToInt(got);
          break;
        case SettingType::kBool:
          *number = IsWord(got, "TRUE") ? 1 : 0;
          break;
        case SettingType::kString:
          // TRUE restores the schema's default, not the settings file's text: a file title of "A"
          // under a registry TRUE ends up as the empty default.
          if (IsWord(got, "TRUE")) {
            *text = row.text_default;
          } else if (IsWord(got, "FALSE")) {
            text->clear();
          } else {
            *text = got;
          }
          break;
      }
    });
  }
  LoadFreeSection(ini_text, have_text, registry);
  // Comes last because the walk above still adds value warnings to the same three collectors.
  for (CappedWarnings& file : capped) file.Finish();
}

// The section's keys are not known beforehand, so this first gathers their names from all layers
// and then resolves each name through the layers in the usual order. No source is recorded for
// these values.
void CAppSettings::LoadFreeSection(const std::string& ini_text, bool have_text,
                                   const Registry& registry) {
  static const char kSection[] = "Reasons";
  Reasons.clear();
  std::vector<std::string> keys;
  // Keeps the first sighting of each name, lower-cased, so a key present in several layers is
  // resolved once. The names in Reasons are therefore lower case, and lookups have to use that
  // form.
  auto add = [&keys](const std::string& key) {
    const std::string lower = AsciiLower(key);
    for (const std::string& known : keys) {
      if (known == lower) return;
    }
    keys.push_back(lower);
  };
  if (have_text) {
    for (const ProfileLine& line : ProfileLines(ini_text)) {
      if (line.kind == ProfileLine::Kind::kEntry && IsWord(line.section, kSection)) add(line.key);
    }
  }
  for (RegRoot root : {RegRoot::kLocalMachine, RegRoot::kCurrentUser}) {
    registry.ListValues(root, kProgramKey, [&](const std::string& subkey, const std::string& name) {
      if (IsWord(subkey, kSection)) add(name);
    });
  }
  for (const std::string& key : keys) {
    // Stays false when a name was listed but no layer gives a usable value, for instance a
    // registry value that is not text. Such a name gets no entry.
    bool set = false;
    std::string value;
    // Each layer replaces the whole result of the one before. With "Offline" in the file, a
    // per-user FALSE leaves an entry with empty text, while a per-user TRUE removes the entry, as
    // there is no default to fall back on.
    auto take = [&](const std::string& text) {
      set = !IsWord(text, "TRUE");
      value = IsWord(text, "FALSE") ? std::string() : text;
    };
    std::string found;
    if (have_text && FindProfileValue(ini_text, kSection, key, &found)) take(found);
    ForEachRegistryText(registry, kSection, key, take);
    if (set) Reasons[key] = value;
  }
}

// Reads a single setting outside the schema walk, settings file first and registry over it. Load
// must have run, since it sets ini_ and registry_; neither sources_ nor the warnings are touched.
void CAppSettings::ReadInt(const std::string& section, const std::string& key, int def,
                           int& dest) const {
  dest = ReadIniInt(section, key, def);
  ReadRegistryInt(section, key, dest);
}

void CAppSettings::ReadBool(const std::string& section, const std::string& key, int def,
                            int& dest) const {
  dest = ReadIniBool(section, key, def);
  ReadRegistryBool(section, key, dest);
}

void CAppSettings::ReadString(const std::string& section, const std::string& key,
                              const std::string& def, std::string& dest) const {
  dest = ReadIniString(section, key, def);
  ReadRegistryString(section, key, def, dest);
}

int CAppSettings::ReadIniInt(const std::string& section, const std::string& key, int def) const {
  const std::string text =
      ini_->GetString(section, key, IntToDecimal(def), kIniNumberBuffer, m_strIniPath);
  // TRUE gives the default and FALSE gives 0. A missing key comes back as the default in decimal
  // and passes through DecimalToInt unchanged.
  if (IsWord(text, "TRUE")) return def;
  if (IsWord(text, "FALSE")) return 0;
  return DecimalToInt(text);
}

int CAppSettings::ReadIniBool(const std::string& section, const std::string& key, int def) const {
  const std::string text =
      ini_->GetString(section, key, def ? "TRUE" : "FALSE", kIniNumberBuffer, m_strIniPath);
  // The default was handed over as a word, so a missing key and a written one take the same path.
  // Anything but TRUE is 0.
  return IsWord(text, "TRUE") ? 1 : 0;
}

std::string CAppSettings::ReadIniString(const std::string& section, const std::string& key,
                                        const std::string& def) const {
  // TRUE serves as the reader's fallback, so a missing key and a key set to TRUE both end in def.
  // This also keeps def out of the words test: a default is returned as it is.
  std::string text = ini_->GetString(section, key, "TRUE", kIniStringBuffer, m_strIniPath);
  if (IsWord(text, "TRUE")) return def;
  if (IsWord(text, "FALSE")) return std::string();
  return text;
}

void CAppSettings::ReadRegistryInt(const std::string& section, const std::string& key,
                                   int& dest) const {
  ForEachRegistryText(*registry_, section, key,
                      [&dest](const std::string& text) { dest = DecimalToInt(text); });
}

void CAppSettings::ReadRegistryBool(const std::string& section, const std::string& key,
                                    int& dest) const {
  ForEachRegistryText(*registry_, section, key,
                      [&dest](const std::string& text) { dest = IsWord(text, "TRUE") ? 1 : 0; });
}

// Load applies the same rules for TRUE, FALSE and other texts in its own walk, so a change here
// has to be made there too.
void CAppSettings::ReadRegistryString(const std::string& section, const std::string& key,
                                      const std::string& def, std::string& dest) const {
  ForEachRegistryText(*registry_, section, key, [&](const std::string& text) {
    if (IsWord(text, "TRUE")) {
      dest = def;
    } else if (IsWord(text, "FALSE")) {
      dest.clear();
    } else {
      dest = text;
    }
  });
}

void CAppSettings::ApplyCommandLine(const std::vector<std::string>& args,
                                    SettingsWarnings* warnings) {
  std::vector<std::string> keys;
  ::ParseCommandLine(args, General, kOptionMarks, &keys);
  // Without an earlier Load the vector does not match the schema, and the indexing below would run
  // outside it.
  if (sources_.size() != std::size(kSchema)) {
    sources_.assign(std::size(kSchema), SettingSource::kDefault);
  }
  for (const std::string& key : keys) {
    // The parser writes only into General, so its keys are looked up there; one with no row in the
    // schema has no source to record.
    const SettingRow* row = FindRow("General", key);
    if (row) sources_[row - kSchema] = SettingSource::kCommandLine;
  }
  if (warnings) CheckCommandLine(args, *warnings);
}

SettingSource CAppSettings::SourceOf(const SettingRow& row) const {
  const SettingRow* const first = kSchema;
  // A row outside the recorded range is answered with the default, which also covers a call made
  // before anything was loaded.
  if (&row < first || &row >= first + sources_.size()) return SettingSource::kDefault;
  return sources_[&row - first];
}

std::string CAppSettings::SourceName(SettingSource source) const {
  switch (source) {
    case SettingSource::kDefault:
      return "default";
    case SettingSource::kSettingsFile:
      // The paths are those Load stored in files_, so these names are meaningful only after it has
      // run.
      return files_[0].path;
    case SettingSource::kMachineFile:
      return files_[1].path;
    case SettingSource::kUserFile:
      return files_[2].path;
    case SettingSource::kCommandLine:
      return "command line";
  }
  return "default";
}
