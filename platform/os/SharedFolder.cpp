/*
 * Both functions that change permissions first check the folder with one stat, and do nothing
 * unless it is a set-group-id, group-writable directory. One changes the process's mask for files
 * made later, the other adds permissions to entries that already exist.
 */
#include "SharedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace quillon {

bool IsGroupSharedFolder(const std::filesystem::path& folder) {
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISGID) &&
         (st.st_mode & S_IWGRP);
}

bool ShareNewFilesWithFolderGroup(const std::filesystem::path& programFolder) {
  if (!IsGroupSharedFolder(programFolder)) return false;
  // The old mask can only be read by replacing it, so a second call installs it without the group
  // bits: 0027 becomes 0007.
  const mode_t mask = ::umask(0);
  ::umask(mask & ~S_IRWXG);
  return true;
}

int ShareOwnFilesWithFolderGroup(const std::filesystem::path& folder) {
  if (!IsGroupSharedFolder(folder)) return 0;
  int changed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Held without following a link, so an entry swapped for a link meanwhile is not changed
    // through it.
    const int fd = ::open(it->path().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      // Permissions are only added: a file at 0600 becomes 0660, a folder at 0700 becomes 0770.
      const mode_t wanted = st.st_mode | S_IRGRP | S_IWGRP | (S_ISDIR(st.st_mode) ? S_IXGRP : 0);
      // fchmod refuses an O_PATH descriptor; this path reaches the same entry that fstat examined.
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      if (wanted != st.st_mode && ::chmod(self.c_str(), wanted & 07777) == 0) ++changed;
    }
    ::close(fd);
  }
  return changed;
}

}  // namespace quillon
