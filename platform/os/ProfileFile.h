#pragma once
// Profile (INI) files read and written by the Windows profile rules: section and
// key names match without regard to ASCII case; a value is the rest of its line
// with the blanks around it and one pair of enclosing quotes dropped, cut to 2047
// UTF-16 code units; a present but empty value reads as empty text. A file that
// starts with a UTF-16 byte-order mark is read and written as UTF-16, any other
// file as UTF-8. Program text is UTF-8.
//
// A write changes one key's line (or adds the key, its section, or the file) and
// leaves every other line as it was, byte for byte. The file is replaced
// atomically: readers and a crash see either the old or the new file. Ownership and
// modes are kept as RewriteFileAtomically keeps them: a new file is its owner's only, or
// its group's in a group-shared folder; an existing one keeps its mode and group.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "GuardedOpen.h"
#include "Translation.h"

namespace quillon {

// Longest value a read returns, in UTF-16 code units.
inline constexpr std::size_t kProfileValueMax = 2047;

// The value of [section] key, or def (less trailing spaces) when the file, the
// section or the key is missing or the file cannot be read.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::filesystem::path& file);

// The keys of [section] in file order with their values as
// GetPrivateProfileString reads them (a repeated key once, with its first value);
// empty when the file or the section is missing.
std::vector<std::pair<std::string, std::string>> ReadProfileSection(
    std::string_view section, const std::filesystem::path& file);

// A profile file read and decoded once, then answered from memory by the rules of the two reads
// above: for a file read many times over (the deployment's), once instead of once per key. A
// file that cannot be read answers as a missing one.
class TProfileSnapshot {
 public:
  explicit TProfileSnapshot(const std::filesystem::path& file);
  // Why the file could not be read (TOpenRefusal::None when it was).
  TOpenRefusal Refusal() const { return FRefusal; }
  std::string String(std::string_view section, std::string_view key, std::string_view def) const;
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;

 private:
  TOpenRefusal FRefusal = TOpenRefusal::None;
  bool FUtf16 = false;
  std::string FUtf8Text;
  std::u16string FUtf16Text;
};

// The reads above, from a snapshot.
inline std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                           std::string_view def, const TProfileSnapshot& file) {
  return file.String(section, key, def);
}
inline std::vector<std::pair<std::string, std::string>> ReadProfileSection(
    std::string_view section, const TProfileSnapshot& file) {
  return file.Section(section);
}

// Why a write was refused.
enum class TProfileWriteRefusal {
  File,               // the folder is missing, the file read-only or unreadable
  FolderNotWritable,  // the folder does not let the replacement file be made in it
  NotRegularFile,     // a folder, named pipe, device or socket is in the file's place
  TooLarge,           // the file is larger than kSettingsFileMax
  LinkNotFollowed,    // the file is a symbolic link of another account (GuardedOpen.h)
  Name,               // a name is empty, holds a line break or U+0000, or cannot be a key
  ValueNul,           // the value holds U+0000, which no line of the file can carry
  ValueLineBreak,     // the value holds a line break, which would end its line
  ValueNotText,       // the file is UTF-16 and the value is not valid UTF-8
};

// The cause in words, e.g. "the value holds U+0000", in tr's language.
std::string_view RefusalCause(TProfileWriteRefusal refusal, TTranslator tr = Translate);

// Stores value, whole, under [section] key. Returns nothing when it is stored, else
// why the write was refused; a refused write changes nothing.
std::optional<TProfileWriteRefusal> WriteProfileString(std::string_view section,
                                                       std::string_view key, std::string_view value,
                                                       const std::filesystem::path& file);

// Stores several values of [section] in one replacement of the file: every value is stored or
// none is. The same refusals as WriteProfileString.
std::optional<TProfileWriteRefusal> WriteProfileStrings(
    std::string_view section,
    const std::vector<std::pair<std::string_view, std::string_view>>& entries,
    const std::filesystem::path& file);

// WriteProfileString that only tells whether the value was stored.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::filesystem::path& file);

}  // namespace quillon
