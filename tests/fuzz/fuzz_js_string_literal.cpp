// Script string literals. Input: any text. The literal never ends its string early nor
// the script element it may stand in, and evaluates (read as JSON) to the text.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "JsStringLiteral.h"
#include "Utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string literal = quillon::JsStringLiteral(text);
  FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"');

  // Inside the quotes: every quote and backslash escaped, no line terminator, no control
  // character and no '<' or '>' (so "</script>" cannot appear).
  const std::u16string units = quillon::Utf8ToUtf16(literal);
  for (size_t i = 1; i + 1 < units.size(); ++i) {
    const char16_t c = units[i];
    FUZZ_CHECK(c >= 0x20 && c != 0x7F && c != u'<' && c != u'>');
    FUZZ_CHECK(c != 0x2028 && c != 0x2029);
    FUZZ_CHECK(c != u'"');
    if (c == u'\\') {
      ++i;
      FUZZ_CHECK(i + 1 < units.size());  // the closing quote is never escaped
    }
  }
  FUZZ_CHECK(quillon::Utf16ToUtf8(units) == literal);  // valid UTF-8

  const std::string expected = quillon::Utf16ToUtf8(quillon::Utf8ToUtf16(text));
  FUZZ_CHECK(nlohmann::json::parse(literal).get<std::string>() == expected);
  return 0;
}
