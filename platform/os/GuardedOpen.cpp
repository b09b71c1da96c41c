#include "GuardedOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "SharedFolder.h"

namespace quillon {
namespace {

TOpenRefusal FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return TOpenRefusal::Missing;
    case EACCES:
    case EPERM:
      return TOpenRefusal::NotPermitted;
    case ELOOP:
      return TOpenRefusal::LinkNotFollowed;
    case ENXIO:  // a socket, or a pipe no one writes to
      return TOpenRefusal::NotRegularFile;
    default:
      return TOpenRefusal::Unreadable;
  }
}

}  // namespace

bool MayFollowLink(const std::filesystem::path& file) {
  struct stat st {};
  // lstat describes the link itself, so the owner compared below is the link's, not its target's.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  if (st.st_uid == 0) return true;
  std::error_code ec;
  // Made absolute first, because the parent of a bare name such as a.ini would be an empty path.
  const auto folder = std::filesystem::absolute(file, ec).parent_path();
  return st.st_uid == ::geteuid() && !IsGroupSharedFolder(folder);
}

int OpenGuarded(const std::filesystem::path& file, TOpenRefusal& why, std::uintmax_t maxSize) {
  // Non-blocking, so a named pipe or a device does not hold the program; no link is followed
  // unless the rule allows it.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(file.c_str(), flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP && MayFollowLink(file)) fd = ::open(file.c_str(), flags);
  if (fd < 0) {
    why = FromErrno(errno);
    return -1;
  }
  struct stat st {};
  why = TOpenRefusal::None;
  if (::fstat(fd, &st) != 0) {
    why = TOpenRefusal::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    why = TOpenRefusal::NotRegularFile;
  } else if (static_cast<std::uintmax_t>(st.st_size) > maxSize) {
    why = TOpenRefusal::TooLarge;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = TOpenRefusal::Unreadable;
  }
  if (why != TOpenRefusal::None) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string_view OpenRefusalCause(TOpenRefusal refusal, TTranslator tr) {
  switch (refusal) {
    case TOpenRefusal::None:
      return "";
    case TOpenRefusal::Missing:
      return tr("it does not exist");
    case TOpenRefusal::NotPermitted:
      return tr("this account may not read it");
    case TOpenRefusal::NotRegularFile:
      return tr("it is not a regular file");
    case TOpenRefusal::TooLarge:
      // The text repeats the value of kSettingsFileMax and has to change with it.
      return tr("it is larger than 1 MiB");
    case TOpenRefusal::LinkNotFollowed:
      return tr("it is a symbolic link of another account, which is not followed");
    case TOpenRefusal::Unreadable:
      return tr("it cannot be read");
  }
  return "unknown";
}

}  // namespace quillon
