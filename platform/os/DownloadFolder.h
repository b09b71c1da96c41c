#pragma once
// The folder a save dialog starts in: the account's download folder as the desktop names it
// (XDG_DOWNLOAD_DIR of user-dirs.dirs) when it exists, else the home folder; never the
// process's working folder, which for a session started by hand may be a folder the account
// cannot write (such as /root).
#include <filesystem>

namespace quillon {

// From home and configHome (where user-dirs.dirs lies, usually ~/.config).
std::filesystem::path DownloadFolder(const std::filesystem::path& home,
                                     const std::filesystem::path& configHome);

// For this process: HOME (else the account's home in the password database) and
// XDG_CONFIG_HOME (else ~/.config).
std::filesystem::path DownloadFolder();

}  // namespace quillon
