#include "AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillon {
namespace {

// Owns one file descriptor.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  int get() const { return FFd; }
  bool Ok() const { return FFd >= 0; }
  // Closes now and reports whether the close succeeded.
  bool Close() {
    if (FFd < 0) return true;
    const int rc = ::close(FFd);
    FFd = -1;
    return rc == 0;
  }

 private:
  int FFd;
};

bool ReadAll(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A symbolic link that may be followed is replaced through its target, so the link stays a
// link; any other is no target at all.
std::optional<std::filesystem::path> ResolveTarget(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::path target = std::filesystem::absolute(file, ec);
  if (ec) target = file;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(target, ec))) {
    if (!MayFollowLink(target)) return std::nullopt;
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) target = resolved;
  }
  return target;
}

std::string TempPrefix(const std::string& name) {
  return "." + name + ".tmp-";
}

// Removes temporary files of earlier writers of this file. Called with the folder
// locked: a writer that is still alive holds the lock, so every such file found
// now belongs to a writer that died.
void RemoveStaleTemps(int dirfd, const std::string& name) {
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const std::string prefix = TempPrefix(name);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::string_view(entry->d_name).starts_with(prefix)) stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const auto& temp : stale) ::unlinkat(dirfd, temp.c_str(), 0);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file, TOpenRefusal* why) {
  TOpenRefusal ignored;
  TOpenRefusal& refusal = why ? *why : ignored;
  TFd fd(OpenGuarded(file, refusal));
  if (!fd.Ok()) return std::nullopt;
  std::string bytes;
  if (!ReadAll(fd.get(), bytes)) {
    refusal = TOpenRefusal::Unreadable;
    return std::nullopt;
  }
  return bytes;
}

bool RewriteFileAtomically(
    const std::filesystem::path& file,
    const std::function<std::optional<std::string>(const std::optional<std::string>&)>& edit,
    TRewriteFailure* failure) {
  TRewriteFailure ignored;
  TRewriteFailure& why = failure ? *failure : ignored;
  why = TRewriteFailure::Refused;
  const std::optional<std::filesystem::path> resolved = ResolveTarget(file);
  if (!resolved) {
    why = TRewriteFailure::LinkNotFollowed;
    return false;
  }
  const std::filesystem::path& target = *resolved;
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") return false;
  const std::filesystem::path folder = target.parent_path();

  TFd dirfd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd.Ok()) {
    if (errno == ENOENT) why = TRewriteFailure::FolderMissing;
    return false;
  }
  const bool locked = ::flock(dirfd.get(), LOCK_EX) == 0;

  std::optional<std::string> current;
  struct stat st {};
  {
    // Non-blocking: a named pipe put in the file's place must not hold the writer.
    TFd old(::openat(dirfd.get(), name.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (old.Ok()) {
      if (::fstat(old.get(), &st) != 0) return false;
      if (!S_ISREG(st.st_mode)) {
        why = TRewriteFailure::NotRegularFile;
        return false;
      }
      if (static_cast<std::uintmax_t>(st.st_size) > kSettingsFileMax) {
        why = TRewriteFailure::TooLarge;
        return false;
      }
      if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
      if (::faccessat(dirfd.get(), name.c_str(), W_OK, AT_EACCESS) != 0) return false;
      current.emplace();
      if (!ReadAll(old.get(), *current)) return false;
    } else if (errno == ELOOP) {
      why = TRewriteFailure::LinkNotFollowed;
      return false;
    } else if (errno == ENXIO) {
      why = TRewriteFailure::NotRegularFile;
      return false;
    } else if (errno != ENOENT) {
      return false;
    }
  }

  const std::optional<std::string> updated = edit(current);
  if (!updated) return false;
  if (current && *current == *updated) {
    why = TRewriteFailure::None;
    return true;
  }

  if (locked) RemoveStaleTemps(dirfd.get(), name);

  std::string tempPath = (folder / (TempPrefix(name) + "XXXXXX")).string();
  TFd temp(::mkostemp(tempPath.data(), O_CLOEXEC));  // mode 0600
  if (!temp.Ok()) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      why = TRewriteFailure::FolderNotWritable;
    }
    return false;
  }
  const std::string tempName = std::filesystem::path(tempPath).filename().string();

  bool ok = true;
  if (current) {
    // Owner and group first: changing them may clear mode bits that chmod then restores.
    // Only a privileged process may give a file away; any other keeps the group when it
    // belongs to it.
    if (::fchown(temp.get(), st.st_uid, st.st_gid) != 0 &&
        ::fchown(temp.get(), static_cast<uid_t>(-1), st.st_gid) != 0 && (st.st_mode & S_IRWXG)) {
      ok = false;
    }
    ok = ok && ::fchmod(temp.get(), st.st_mode & 07777) == 0;
  } else {
    struct stat dirSt {};
    if (::fstat(dirfd.get(), &dirSt) == 0 && (dirSt.st_mode & S_ISGID) &&
        (dirSt.st_mode & S_IWGRP)) {
      // A shared folder: the file belongs to the folder's group (the set-group-id bit
      // already gives it that group; set it again where that bit is not honoured).
      ok = ::fchown(temp.get(), static_cast<uid_t>(-1), dirSt.st_gid) == 0 &&
           ::fchmod(temp.get(), 0660) == 0;
    }
  }
  ok = ok && WriteAll(temp.get(), *updated) && ::fsync(temp.get()) == 0;
  ok = temp.Close() && ok;
  ok = ok && ::renameat(dirfd.get(), tempName.c_str(), dirfd.get(), name.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dirfd.get(), tempName.c_str(), 0);
    return false;
  }
  // Makes the rename itself durable. Some file systems do not support syncing a
  // folder; the new content is in place either way.
  ::fsync(dirfd.get());
  why = TRewriteFailure::None;
  return true;
}

}  // namespace quillon
