/*
 * Finds the running executable's folder once through Linux's /proc, or keeps the current directory
 * if that fails.
 */
#include "ProgramFolder.h"

namespace quillon {

const std::filesystem::path& ProgramFolder() {
  static const std::filesystem::path kFolder = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
  }();
  return kFolder;
}

}  // namespace quillon
