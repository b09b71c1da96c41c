/*
 * Builds a quoted literal by copying runs of plain UTF-16 units back to UTF-8 and writing escapes
 * between them.
 */
#include "JsStringLiteral.h"

#include <cstdio>

#include "Utf16.h"

namespace quillon {

std::string JsStringLiteral(std::string_view text) {
  const std::u16string units = Utf8ToUtf16(text);
  std::string out = "\"";
  out.reserve(text.size() + 2);
  size_t plainFrom = 0;  // start of the run of units copied unchanged
  const auto flush = [&](size_t end) {
    out += Utf16ToUtf8(std::u16string_view(units).substr(plainFrom, end - plainFrom));
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    const char* escaped = nullptr;
    // The longest escape, six characters and a terminator, needs 7 bytes.
    char buf[8];
    if (c == u'\\') {
      escaped = "\\\\";
    } else if (c == u'"') {
      escaped = "\\\"";
    } else if (c < 0x20 || c == 0x7F || c == u'<' || c == u'>' || c == 0x2028 || c == 0x2029) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      escaped = buf;
    }
    if (escaped != nullptr) {
      flush(i);
      out += escaped;
      plainFrom = i + 1;
    }
  }
  flush(units.size());
  out += '"';
  return out;
}

}  // namespace quillon
