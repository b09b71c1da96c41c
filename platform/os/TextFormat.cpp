/*
 * Formats text in two vsnprintf passes, measuring and then writing, each with its own va_list
 * because a pass uses one up.
 */
#include "TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace quillon {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int size = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (size > 0) {
    // One extra byte takes the NUL: "abc" gets 4, then shrinks to 3.
    text.resize(static_cast<std::size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(size));
  }
  va_end(again);
  return text;
}

}  // namespace quillon
