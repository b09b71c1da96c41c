/*
 * Compares the output of JsStringLiteral with exact literals, then parses literals back as JSON
 * and expects the text they were made from. The table fixes how each awkward character is spelled.
 * The read-back covers the first 128 byte values and shows that no character is lost.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "JsStringLiteral.h"

namespace {

using quillon::JsStringLiteral;
using namespace std::string_literals;

TEST(JsStringLiteral, EscapesWhatWouldBreakOrChangeTheLiteral) {
  const struct {
    std::string Text;
    std::string Literal;
  } cases[] = {
      {"", R"("")"},
      {"boss", R"("boss")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(a\b)", R"("a\\b")"},
      {R"(\")", R"("\\\"")"},
      {"'single'", R"("'single'")"},
      {"a\nb\r\tc", R"("a\u000Ab\u000D\u0009c")"},
      {"\0x\0"s, R"("\u0000x\u0000")"},
      {"\x01\x1F\x20\x7F", R"("\u0001\u001F \u007F")"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")"},
      {"</script><!--", R"("\u003C/script\u003E\u003C!--")"},
      {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9", "\"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9\""},
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},  // invalid UTF-8 becomes U+FFFD
      {"${x}`", R"("${x}`")"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsStringLiteral(c.Text), c.Literal) << c.Text;
}

TEST(JsStringLiteral, ReadsBackAsTheSameText) {
  // The literals use only escapes that JSON shares with JavaScript, so a JSON
  // reader gives the value a script engine would.
  std::string everyByteBelow80;
  for (int c = 0; c < 0x80; ++c) everyByteBelow80 += static_cast<char>(c);
  // The last text already looks like an escape: unless its backslash is doubled in the literal,
  // the reader would turn it into the letter A.
  const std::string texts[] = {everyByteBelow80, "quote\" back\\ \n\r\u2028\u2029 end",
                               "\xE2\x82\xAC\xF0\x9F\x98\x80", "\\u0041 is not A"};
  for (const auto& text : texts) {
    const std::string literal = JsStringLiteral(text);
    EXPECT_EQ(literal.find_first_of("\n\r"), std::string::npos);
    // JSON allows a raw U+2028 inside a string, so the parse below would not notice one, but
    // JavaScript engines before ES2019 end the line there.
    EXPECT_EQ(literal.find("\xE2\x80\xA8"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), text);
  }
}

}  // namespace
