#include "SharedFolder.h"

#include <sys/stat.h>

namespace quillon {

bool IsGroupSharedFolder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) &&
         (st.st_mode & S_IWGRP);
}

bool ShareNewFilesWithFolderGroup(const std::filesystem::path& programFolder) {
  if (!IsGroupSharedFolder(programFolder)) return false;
  const mode_t mask = ::umask(0);
  ::umask(mask & ~S_IRWXG);
  return true;
}

}  // namespace quillon
