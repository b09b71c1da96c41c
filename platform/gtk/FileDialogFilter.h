#pragma once
// Reading of file-dialog filters written as "Description|pattern;pattern|Description|...".
#include <string>
#include <vector>

namespace quillon {

struct TFilterEntry {
  std::string Description;
  std::vector<std::string> Patterns;
};

// Each "*.*" pattern becomes "*" (every file, also names without a dot).
std::vector<TFilterEntry> ParseFileFilter(const std::string& filter);

// The file name with "." + defaultExt appended when its last component has no extension. A
// defaultExt given with its leading dot is taken without it.
std::string WithDefaultExtension(const std::string& fileName, const std::string& defaultExt);

}  // namespace quillon
