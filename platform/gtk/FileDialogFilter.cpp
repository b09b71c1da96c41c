#include "FileDialogFilter.h"

#include <filesystem>

namespace quillon {

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::vector<TFilterEntry> ParseFileFilter(const std::string& filter) {
  std::vector<TFilterEntry> entries;
  if (filter.empty()) return entries;
  auto parts = Split(filter, '|');
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    TFilterEntry entry{parts[i], {}};
    for (auto& pattern : Split(parts[i + 1], ';')) {
      if (pattern.empty()) continue;
      // "*.*" means every file; as a name pattern it would match only names with a dot.
      entry.Patterns.push_back(pattern == "*.*" ? "*" : pattern);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string WithDefaultExtension(const std::string& fileName, const std::string& defaultExt) {
  // A default extension given with its dot (".xls") gets no second one.
  const std::string ext = defaultExt.starts_with('.') ? defaultExt.substr(1) : defaultExt;
  if (fileName.empty() || ext.empty()) return fileName;
  if (std::filesystem::path(fileName).has_extension()) return fileName;
  return fileName + "." + ext;
}

}  // namespace quillon
