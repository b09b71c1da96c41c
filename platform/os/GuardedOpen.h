#pragma once
// Opening a settings or deployment file without trusting what lies at its path. Such files sit
// in folders other accounts may write (a folder shared by the operators' group), so the opener
// never waits on a named pipe or a device, reads only regular files of a sane size, and follows
// a symbolic link only when its owner could have written the target anyway: root, or, outside a
// group-shared folder, the account the program runs as.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "Translation.h"

namespace quillon {

// Largest settings or deployment file read or rewritten.
inline constexpr std::uintmax_t kSettingsFileMax = 1024 * 1024;

// Why a file was not opened.
enum class TOpenRefusal {
  None,
  Missing,          // nothing at the path (or a link to nothing)
  NotPermitted,     // the account may not read it
  NotRegularFile,   // a folder, a named pipe, a device, a socket
  TooLarge,         // over the size limit (kSettingsFileMax unless told otherwise)
  LinkNotFollowed,  // a symbolic link of another account
  Unreadable,       // any other failure
};

// Whether a symbolic link at file may be followed by the rule above. False when file is no link.
bool MayFollowLink(const std::filesystem::path& file);

// Opens file for reading by the rules above, refusing one larger than maxSize bytes; the
// descriptor is blocking again when returned. Returns -1 and sets why on refusal.
int OpenGuarded(const std::filesystem::path& file, TOpenRefusal& why,
                std::uintmax_t maxSize = kSettingsFileMax);

// The cause in words, e.g. "it is not a regular file", in tr's language (TooLarge names
// kSettingsFileMax).
std::string_view OpenRefusalCause(TOpenRefusal refusal, TTranslator tr = Translate);

}  // namespace quillon
