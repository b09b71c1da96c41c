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

namespace quillon {

// The bytes of `file`, or nothing when it is missing or cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Gives edit the file's current bytes (nothing when the file does not exist yet)
// and stores what edit returns. A new file gets mode 0600; an existing one keeps
// its mode and, where the process may set it, its owner. A symbolic link is
// followed and its target replaced.
//
// Returns false and leaves the file as it was when edit returns nothing, the folder
// is missing or not writable, the file exists but is not a readable regular file,
// it is read-only (no write permission bit at all, or not writable by this
// process), or any step of the replacement fails. Temporary files left behind by
// a writer that was killed are removed by the next write.
bool RewriteFileAtomically(
    const std::filesystem::path& file,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& edit);

}  // namespace quillon
