#pragma once
// A copy of the program's files for a program folder of a test's own: the command `quillon`
// and the terminal beside it.
#include <filesystem>

namespace quillon::test {

// Copies the command at program and the terminal beside it into folder, over older copies;
// the command's copy.
inline std::filesystem::path CopyProgramInto(const std::filesystem::path& program,
                                             const std::filesystem::path& folder) {
  const auto options = std::filesystem::copy_options::overwrite_existing;
  std::filesystem::copy_file(program, folder / "quillon", options);
  std::filesystem::copy_file(program.parent_path() / "quillon-ui", folder / "quillon-ui", options);
  return folder / "quillon";
}

}  // namespace quillon::test
