#pragma once
// A program folder shared by the operator accounts of one group: group-writable with the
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

}  // namespace quillon
