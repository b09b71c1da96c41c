/*
 * Judges a custom header pair byte by byte; a single bad byte in either part rejects it.
 */
#include "HeaderRules.h"

namespace quillon::bridge {

namespace {

bool IsTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower: 'Q' (0x51) becomes 'q' (0x71).
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool IsUsableCustomHeader(std::string_view name, std::string_view value) {
  if (name.empty() || value.empty()) return false;
  for (unsigned char c : name)
    if (!IsTokenChar(c)) return false;
  // Unsigned, so bytes from 0x80 up pass.
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

}  // namespace quillon::bridge
