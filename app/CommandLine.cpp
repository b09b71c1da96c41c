/*
 * Tells engine sub-process arguments by their first seven characters, whatever follows.
 */
#include "CommandLine.h"

namespace quillon {

bool IsSubProcessArgument(std::string_view argument) {
  return argument.rfind("--type=", 0) == 0;
}

}  // namespace quillon
