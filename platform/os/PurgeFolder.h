#pragma once
// Deletion of a folder tree, as far as its entries can be deleted.
#include <filesystem>

namespace quillon {

// Deletes everything inside folder, then the folder itself; whatever cannot be deleted stays
// (and so do the folders holding it). Symbolic links are deleted as links: nothing outside
// the folder is ever touched. A missing folder is fine. Always true.
bool PurgeFolderTree(const std::filesystem::path& folder);

}  // namespace quillon
