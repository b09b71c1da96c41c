#pragma once
// The terminal's program file, beside the command `quillon` in the program folder.
namespace quillon {

inline constexpr const char* kTerminalProgramName = "quillon-ui";

}  // namespace quillon
