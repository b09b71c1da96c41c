#pragma once
// A data folder shared by the operator accounts of one group: group-writable with the
// set-group-id bit, so everything made in it belongs to that group.
#include <filesystem>

namespace quillon {

// Whether folder is shared that way.
bool IsGroupSharedFolder(const std::filesystem::path& folder);

// In a group-shared program folder, lets the group write what this process and the engine's
// processes it starts make from now on (the file mode mask no longer withholds group
// permissions), so the web data below the folder stays usable by every account of the group.
// Elsewhere nothing changes. Returns whether the mask was changed.
bool ShareNewFilesWithFolderGroup(const std::filesystem::path& programFolder);

// In a group-shared folder, gives the group read and write permission (and search permission
// on folders) on everything below it that this account owns and that lacks them. The engine
// makes its databases 0644 and its salt files 0600 whatever the mask, which would keep every
// other account of the group from its pages' storage; called at start and at exit. Symbolic
// links are neither followed nor changed. Elsewhere nothing changes. Returns how many entries
// were changed.
int ShareOwnFilesWithFolderGroup(const std::filesystem::path& folder);

}  // namespace quillon
