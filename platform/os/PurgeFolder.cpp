#include "PurgeFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quillon {

namespace {

// Empties the directory open as fd (which it closes). Each sub-folder is opened relative to
// its parent without following links, so a link swapped in meanwhile is never entered.
void PurgeContents(int fd) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  for (const auto& name : names) {
    struct stat info {};
    if (fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) PurgeContents(child);
      unlinkat(fd, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(fd, name.c_str(), 0);
    }
  }
  closedir(dir);
}

}  // namespace

bool PurgeFolderTree(const std::filesystem::path& folder) {
  // "a/b/" and "a/b" name the same folder.
  std::filesystem::path path = folder;
  while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISDIR(info.st_mode)) {
    // A link (or file) in the folder's place goes, its target stays.
    if (S_ISLNK(info.st_mode)) unlink(path.c_str());
    return true;
  }
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) PurgeContents(fd);
  rmdir(path.c_str());
  return true;
}

}  // namespace quillon
