#pragma once
// Read-modify-replace of a small file as one unit. The new content goes to a
// temporary file in the same folder, is flushed to disk and renamed over the old
// file, so readers and a crash at any moment see either the old or the new file,
// never a part. Writers of one folder take turns (an exclusive lock on the folder),
// so two writers never lose each other's changes.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "GuardedOpen.h"

namespace quillon {

// The bytes of `file`, or nothing when it is missing or cannot be read; opened by the rules of
// OpenGuarded (why, when given, tells what kept it from being read).
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file,
                                         TOpenRefusal* why = nullptr);

// Why a rewrite stored nothing.
enum class TRewriteFailure {
  None,
  // edit refused, the file is not a writable regular file, or a step of the replacement failed.
  Refused,
  // The file's folder is missing.
  FolderMissing,
  // The folder does not let this process make the temporary file of the replacement.
  FolderNotWritable,
  // The file is a folder, a named pipe, a device or a socket.
  NotRegularFile,
  // The file is larger than kSettingsFileMax.
  TooLarge,
  // The file is a symbolic link that OpenGuarded's rule does not follow.
  LinkNotFollowed,
};

// Gives edit the file's current bytes (nothing when the file does not exist yet)
// and stores what edit returns. A symbolic link that MayFollowLink allows is followed and its
// target replaced; any other link is left alone and the write refused.
//
// A new file gets mode 0600, except in a group-writable folder with the set-group-id bit
// (a folder shared by the accounts of one group), where it gets 0660 and the folder's
// group. An existing file keeps its mode and group, and its owner where the process may
// set it, so a file shared through its group stays shared whoever writes it; when the
// group cannot be kept (the writer is not in it) and the mode grants the group anything,
// the write is refused rather than taking the file from the group.
//
// Returns false and leaves the file as it was when edit returns nothing, the folder
// is missing or not writable, the file exists but is not a readable regular file of at most
// kSettingsFileMax bytes,
// it is read-only (no write permission bit at all, or not writable by this
// process), or any step of the replacement fails; failure (when given) tells why.
// Temporary files left behind by a writer that was killed are removed by the next write.
bool RewriteFileAtomically(
    const std::filesystem::path& file,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& edit,
    TRewriteFailure* failure = nullptr);

}  // namespace quillon
