#include "DownloadFolder.h"

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace quillon {

namespace {

// The value of XDG_DOWNLOAD_DIR in user-dirs.dirs: a double-quoted absolute path or one
// starting with "$HOME/", as xdg-user-dirs writes it; empty when there is none.
std::filesystem::path XdgDownloadDir(const std::filesystem::path& home,
                                     const std::filesystem::path& configHome) {
  std::ifstream in(configHome / "user-dirs.dirs");
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DOWNLOAD_DIR=\"";
    if (line.rfind(key, 0) != 0) continue;
    const auto end = line.find('"', key.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(key.size(), end - key.size());
    if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
    if (value == "$HOME") return home;
    if (!value.empty() && value[0] == '/') return value;
    return {};
  }
  return {};
}

std::filesystem::path HomeFolder() {
  if (const char* home = getenv("HOME"); home && home[0] == '/') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

}  // namespace

std::filesystem::path DownloadFolder(const std::filesystem::path& home,
                                     const std::filesystem::path& configHome) {
  const auto downloads = XdgDownloadDir(home, configHome);
  std::error_code ec;
  if (!downloads.empty() && std::filesystem::is_directory(downloads, ec)) return downloads;
  return home;
}

std::filesystem::path DownloadFolder() {
  const auto home = HomeFolder();
  const char* config = getenv("XDG_CONFIG_HOME");
  return DownloadFolder(
      home, config && config[0] == '/' ? std::filesystem::path(config) : home / ".config");
}

}  // namespace quillon
