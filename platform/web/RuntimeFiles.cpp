/*
 * Lists the files that must lie beside the program, finds those that are absent and words the
 * error text for them.
 */
#include "RuntimeFiles.h"

#include "Translation.h"

namespace quillon {

std::vector<std::filesystem::path> RequiredRuntimeFiles() {
  return {std::filesystem::path(kExtensionsFolderName) / kExtensionLibraryName};
}

std::vector<std::filesystem::path> MissingRuntimeFiles(const std::filesystem::path& programFolder) {
  std::vector<std::filesystem::path> missing;
  for (const auto& file : RequiredRuntimeFiles()) {
    std::error_code ec;
    auto full = programFolder / file;
    // Passing ec makes a failed lookup count as missing instead of throwing; a folder of that name
    // counts as missing too.
    if (!std::filesystem::is_regular_file(full, ec)) missing.push_back(full);
  }
  return missing;
}

std::string MissingFilesText(const std::vector<std::filesystem::path>& missing) {
  std::string text = _("The program cannot start because these files are missing:");
  for (const auto& file : missing) text += "\n" + file.string();
  return text;
}

}  // namespace quillon
