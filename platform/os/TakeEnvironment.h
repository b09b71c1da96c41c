#pragma once
// A variable that a parent process hands this one through the environment, read once.
#include <cstdlib>
#include <string>

namespace quillon {

// The value of the environment variable name ("" when unset), removed from the environment so
// that processes this one starts do not take it for theirs.
inline std::string TakeEnvironment(const char* name) {
  const char* value = std::getenv(name);
  std::string text = value ? value : "";
  unsetenv(name);
  return text;
}

}  // namespace quillon
