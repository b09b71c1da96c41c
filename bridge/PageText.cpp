/*
 * Turns a script string into UTF-8 by asking the engine for its JSON form and undoing the JSON
 * escapes. StringArgumentText passes the literal to DecodeJsonString, which eats its view from the
 * front and joins surrogate pairs on the way. An empty result stands for an empty string or a
 * value that is not a string; nullopt means the text could not be read whole.
 */
#include "PageText.h"

#include "GObjectRef.h"
#include "Utf8.h"

namespace quillon::bridge {

using quillon::AppendUtf8;

namespace {

std::optional<char16_t> Hex4(std::string_view s) {
  if (s.size() < 4) return std::nullopt;
  char16_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = static_cast<char16_t>(v * 16 + d);
  }
  return v;
}

bool IsHigh(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::optional<std::string> DecodeJsonString(std::string_view s) {
  // The length test comes first: a lone quote is both front and back, and size() - 2 would then
  // wrap round.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::nullopt;
  s = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const char c = s.front();
    // A bare quote here means the literal ended earlier. The cast keeps UTF-8 bytes from 0x80 up
    // from comparing as negative and passing for control characters.
    if (c == '"' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out += c;  // raw UTF-8 from the engine, copied byte by byte
      s.remove_prefix(1);
      continue;
    }
    if (s.size() < 2) return std::nullopt;
    const char e = s[1];
    s.remove_prefix(2);
    switch (e) {
      case '"':
        out += '"';
        continue;
      case '\\':
        out += '\\';
        continue;
      case '/':
        out += '/';
        continue;
      case 'b':
        out += '\b';
        continue;
      case 'f':
        out += '\f';
        continue;
      case 'n':
        out += '\n';
        continue;
      case 'r':
        out += '\r';
        continue;
      case 't':
        out += '\t';
        continue;
      case 'u':
        break;
      default:
        return std::nullopt;
    }
    const std::optional<char16_t> unit = Hex4(s);
    if (!unit) return std::nullopt;
    s.remove_prefix(4);
    if (IsHigh(*unit) && s.size() >= 6 && s[0] == '\\' && s[1] == 'u') {
      const std::optional<char16_t> low = Hex4(s.substr(2));
      if (low && IsLow(*low)) {
        s.remove_prefix(6);
        AppendUtf8(out, 0x10000 + ((char32_t(*unit) - 0xD800) << 10) + (char32_t(*low) - 0xDC00));
        continue;
      }
    }
    AppendUtf8(out, IsHigh(*unit) || IsLow(*unit) ? char32_t{0xFFFD} : char32_t{*unit});
  }
  return out;
}

std::optional<std::string> StringArgumentText(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return std::string();
  // The engine's own JSON serialization of a string primitive: every code unit kept, U+0000
  // and unpaired surrogates escaped, no page code involved.
  const GCharPtr json(jsc_value_to_json(value, 0));
  return json ? DecodeJsonString(json.get()) : std::nullopt;
}

}  // namespace quillon::bridge
