#pragma once
// The folder of the running executable. Settings, deployment and web data live
// beside the program, whatever the current directory is.
#include <filesystem>

namespace quillon {

// Resolved once from /proc/self/exe; absolute, without a trailing separator.
const std::filesystem::path& ProgramFolder();

}  // namespace quillon
