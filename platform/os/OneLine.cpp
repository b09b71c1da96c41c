/*
 * Copies text into one printable line from left to right: plain ASCII and whole UTF-8 characters
 * from U+00A0 on as they are, any other byte as a four-character escape. OneLine asks Utf8Sequence
 * whether a character starts at a byte; when none does, only that byte is escaped and the scan
 * goes on at the next.
 */
#include "OneLine.h"

#include <cstdio>

namespace quillon {

namespace {

// The length of the valid UTF-8 sequence at text[i] of a character from U+00A0 on, or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  unsigned int code = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of text is refused before the loop reads its later bytes.
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xc0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3fu);
  }
  // Overlong forms fail here: e0 80 af decodes to 0x2f, below the 0x800 that three bytes need.
  const bool shortest = (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) ||
                        (length == 4 && code >= 0x10000 && code <= 0x10ffff);
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  // C1 controls (U+0080-U+009F) and the line and paragraph separators end lines too.
  const bool control = code < 0xa0 || code == 0x2028 || code == 0x2029;
  return shortest && !surrogate && !control ? length : 0;
}

}  // namespace

std::string OneLine(std::string_view text, std::size_t maxBytes) {
  std::string line;
  std::size_t i = 0;
  while (i < text.size() && i < maxBytes) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      line += static_cast<char>(c);
      ++i;
      continue;
    }
    // A character crossing maxBytes is not kept: with 80, two bytes starting at 79 give one escape
    // and the loop ends.
    if (const std::size_t length = c >= 0x80 ? Utf8Sequence(text, i) : 0;
        length != 0 && i + length <= maxBytes) {
      line.append(text.substr(i, length));
      i += length;
      continue;
    }
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
    line += escaped;
    ++i;
  }
  if (i < text.size()) line += "... (" + std::to_string(text.size()) + " bytes)";
  return line;
}

}  // namespace quillon
