/*
 * Feeds TJsonMembers well-formed, damaged and deeply nested JSON and checks its two answers:
 * IsObject, and the text given for a member name. Strings come back decoded, other values as
 * compact JSON text, and null or an absent name as an empty text. A refused document gives empty
 * texts too, so IsObject is what tells it from an object that lacks the member.
 */
#include <gtest/gtest.h>

#include <string>

#include "JsonMembers.h"

namespace {

using quillon::TJsonMembers;
using namespace std::string_literals;

// Arrays and objects are written anew, not copied from the input: blanks go, members are sorted by
// name and 1e2 turns into 100.0. Of two members with the same name the later one counts.
TEST(JsonMembers, MemberTexts) {
  const struct {
    std::string Json;
    std::string Name;
    std::string Text;
  } cases[] = {
      {R"({"usercode":"u1","authcode":"a1"})", "usercode", "u1"},
      {R"({"usercode":"u1","authcode":"a1"})", "authcode", "a1"},
      {R"({"usercode":123})", "usercode", "123"},
      {R"({"a":-5})", "a", "-5"},
      {R"({"a":18446744073709551615})", "a", "18446744073709551615"},
      // Integers beyond 64 bits keep their own digits, also inside arrays and objects.
      {R"({"a":100000000000000000000})", "a", "100000000000000000000"},
      {R"({"a":-18446744073709551616})", "a", "-18446744073709551616"},
      {R"({"a":[123456789012345678901234567890,1e2]})", "a",
       "[123456789012345678901234567890,100.0]"},
      {R"({"a":{"n":99999999999999999999}})", "a", R"({"n":99999999999999999999})"},
      {R"({"a":12.5})", "a", "12.5"},
      {R"({"a":1e2})", "a", "100.0"},
      {R"({"a":true})", "a", "true"},
      {R"({"a":false})", "a", "false"},
      {R"({"a":null})", "a", ""},
      {R"({"a":""})", "a", ""},
      {R"({"a":[1, "x" ,null]})", "a", R"([1,"x",null])"},
      {R"({"a":{"z":2,"b":"\u20ac"}})", "a", "{\"b\":\"\xE2\x82\xAC\",\"z\":2}"},
      {R"({"a":"q\"b\\n\n\t\/"})", "a", "q\"b\\n\n\t/"},
      {R"({"a":"\u0000x\u0000"})", "a", "\0x\0"s},
      {R"({"a":"\u20ac\ud83d\ude00\u2028"})", "a", "\xE2\x82\xAC\xF0\x9F\x98\x80\xE2\x80\xA8"},
      {R"({"a":"1","a":"2"})", "a", "2"},
      // Names are exact and case-sensitive.
      {R"({"UserCode":"x"})", "usercode", ""},
      {R"({"usercode ":"x"})", "usercode", ""},
      {R"({"usercode":"x"})", "missing", ""},
      // Only the first complete value is read.
      {R"({"a":"1"}{"a":"2"})", "a", "1"},
      {R"({"a":"1"} trailing text, not JSON ]}")", "a", "1"},
      {"{\"a\":\"1\"}\0{\"a\":\"2\"}"s, "a", "1"},
      // Leading blanks and a UTF-8 byte-order mark are skipped.
      {" \r\n\t{\"a\":\"1\"}", "a", "1"},
      {"\xEF\xBB\xBF{\"a\":\"1\"}", "a", "1"},
  };
  for (const auto& c : cases) {
    const TJsonMembers members(c.Json);
    EXPECT_TRUE(members.IsObject()) << c.Json;
    EXPECT_EQ(members.Text(c.Name), c.Text) << c.Json;
  }
}

// A NUL before the object refuses the text, although the same byte after a complete object is
// ignored in the table above.
TEST(JsonMembers, TextsWithoutMembers) {
  const std::string cases[] = {// Values that are not objects.
                               "", "   ", R"("usercode")", "123", "true", "null", R"([{"a":"1"}])",
                               // Texts the reader refuses.
                               R"({"a":"1")", R"({"a":"1)", R"({a:"1"})", R"({'a':'1'})",
                               R"({"a":"1",})", "{\"a\":\"\xFF\"}", "{\"a\":\"x\ny\"}",
                               "{\"a\":\"x\0\"}"s, R"({"a":tru})", R"({"a":"\u12"})", "{\"a\":01}",
                               "\0{\"a\":\"1\"}"s};
  for (const auto& json : cases) {
    const TJsonMembers members(json);
    EXPECT_FALSE(members.IsObject()) << json;
    EXPECT_EQ(members.Text("a"), "") << json;
  }
}

// Puts depth - 1 arrays inside each other under one member, with the object as the first level:
// depth 3 gives {"a":[[]]}. The depth must be at least 1, as 0 would wrap round in the unsigned
// subtraction.
std::string Nested(size_t depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

TEST(JsonMembers, DeepNestingIsRefusedWithoutCrashing) {
  const TJsonMembers atLimit(Nested(TJsonMembers::kMaxDepth));
  ASSERT_TRUE(atLimit.IsObject());
  // Each array adds two brackets to the member's text; the braces of the object are not part of
  // it.
  EXPECT_EQ(atLimit.Text("a").size(), 2 * (TJsonMembers::kMaxDepth - 1));

  // One level more is refused, so kMaxDepth is itself still allowed.
  EXPECT_FALSE(TJsonMembers(Nested(TJsonMembers::kMaxDepth + 1)).IsObject());
  EXPECT_FALSE(TJsonMembers(Nested(1'000'000)).IsObject());
  EXPECT_FALSE(TJsonMembers(std::string(1'000'000, '[')).IsObject());
}

}  // namespace
