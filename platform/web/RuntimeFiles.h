#pragma once
// The files the program needs beside it at run time, and the presence check made before the
// browser runtime starts.
#include <filesystem>
#include <string>
#include <vector>

namespace quillon {

inline constexpr const char* kExtensionsFolderName = "extensions";
inline constexpr const char* kExtensionLibraryName = "libquillonbridge.so";

// Paths relative to the program folder.
std::vector<std::filesystem::path> RequiredRuntimeFiles();

// The required files that are not regular files in programFolder, as full paths.
std::vector<std::filesystem::path> MissingRuntimeFiles(const std::filesystem::path& programFolder);

// The text of the error box: a heading line, then one missing file a line.
std::string MissingFilesText(const std::vector<std::filesystem::path>& missing);

}  // namespace quillon
