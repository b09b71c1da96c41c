// The extension's text repair, custom header rule and reading of the initialization data.
#include <gtest/gtest.h>

#include <string>

#include "BridgeConfig.h"
#include "BridgeProtocol.h"
#include "HeaderRules.h"
#include "PageText.h"

namespace quillon::bridge {
namespace {

TEST(DecodeJsonString, KeepsEveryCharacterAndReplacesOnlyUnpairedSurrogates) {
  const struct {
    const char* Literal;
    std::string Text;
  } cases[] = {
      {R"("")", ""},
      {R"("12.5")", "12.5"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("q\"b\\s\/n\nr\rt\tb\bf\f")", "q\"b\\s/n\nr\rt\tb\bf\f"},
      {"\"\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x80\xA8\xF0\x9F\x98\x80"},
      {R"("\u00e9\u2028")", "\xC3\xA9\xE2\x80\xA8"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
  };
  // An empty optional never equals a string, so a refused literal fails here too.
  for (const auto& c : cases) EXPECT_EQ(DecodeJsonString(c.Literal), c.Text) << c.Literal;
}

TEST(DecodeJsonString, RefusesMalformedLiterals) {
  // The line break in a\nb is a real one, as that literal is not raw. In the last case the
  // backslash escapes the closing quote, which leaves the string unterminated.
  for (const char* bad : {"", "\"", "abc", R"("a)", R"("\x")", R"("\u12")", R"("\u12G4")",
                          "\"a\nb\"", R"("a"b")", R"("\")"})
    EXPECT_FALSE(DecodeJsonString(bad).has_value()) << bad;
}

TEST(CustomHeader, OnlyATokenNameWithASingleLineValueIsUsed) {
  // Spaces and tabs may stand inside a value, but CR or LF would end the header line and let the
  // rest pass as another header.
  const struct {
    const char* Name;
    const char* Value;
    bool Usable;
  } cases[] = {
      {"X-Test", "1", true},
      {"X-Test", "a b\tc=d", true},
      {"", "1", false},
      {"X-Test", "", false},
      {"X Test", "1", false},
      {"X-Test:", "1", false},
      {"X-Test", "a\r\nEvil: 1", false},
      {"X-Test", "a\nb", false},
      {"Caf\xC3\xA9", "1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsUsableCustomHeader(c.Name, c.Value), c.Usable) << c.Name << "|" << c.Value;
}

// Returns a full reference that the caller must unref. The text is a GVariant format string, so a
// percent sign in it would ask for further arguments.
GVariant* Data(const char* text) {
  return g_variant_ref_sink(g_variant_new_parsed(text));
}

TEST(BridgeConfig, AcceptsOnlyTheCurrentVersionWithAnOriginList) {
  // The angle brackets box the value as a variant. The uint32 prefix matters: a bare number parses
  // as int32, and the case with the current version written that way is refused for its type.
  const std::string current = "<uint32 " + std::to_string(kProtocolVersion) + ">";
  const std::string earlier = "<uint32 " + std::to_string(kProtocolVersion - 1) + ">";
  const std::string later = "<uint32 " + std::to_string(kProtocolVersion + 1) + ">";
  const struct {
    std::string Data;
    bool Accepted;
  } cases[] = {
      {"{'protocol-version': " + current + ", 'allowed-origins': <['http://127.0.0.1:8080']>}",
       true},
      {"{'protocol-version': " + current + ", 'allowed-origins': <@as []>}", true},
      {"{'protocol-version': " + earlier + ", 'allowed-origins': <['http://a']>}", false},
      {"{'protocol-version': " + later + ", 'allowed-origins': <['http://a']>}", false},
      {"{'protocol-version': <" + std::to_string(kProtocolVersion) +
           ">, 'allowed-origins': <['http://a']>}",
       false},
      {"{'allowed-origins': <['http://a']>}", false},
      {"{'protocol-version': " + current + "}", false},
      {"{'protocol-version': " + current + ", 'allowed-origins': <'http://a'>}", false},
      {"['http://a']", false},
  };
  for (const auto& c : cases) {
    GVariant* data = Data(c.Data.c_str());
    EXPECT_EQ(ParseBridgeConfig(data).has_value(), c.Accepted) << c.Data;
    g_variant_unref(data);
  }
  EXPECT_FALSE(ParseBridgeConfig(nullptr).has_value());
}

TEST(BridgeConfig, MatchesWholeOriginsAndNeverTheOpaqueOne) {
  // The list itself names 'null' and the empty string, so their refusal below comes from IsAllowed
  // and not from their absence.
  GVariant* data = Data(("{'protocol-version': <uint32 " + std::to_string(kProtocolVersion) +
                         ">, 'allowed-origins': <['http://127.0.0.1:8080', 'null', '']>}")
                            .c_str());
  const TBridgeConfig config = *ParseBridgeConfig(data);
  // Released before the checks, so the config must hold its own copies of the origins.
  g_variant_unref(data);
  EXPECT_TRUE(config.IsAllowed("http://127.0.0.1:8080"));
  // The allowed origin is a prefix of this one, so a prefix comparison would wrongly accept it.
  EXPECT_FALSE(config.IsAllowed("http://127.0.0.1:80800"));
  EXPECT_FALSE(config.IsAllowed("http://127.0.0.1"));
  EXPECT_FALSE(config.IsAllowed("https://127.0.0.1:8080"));
  EXPECT_FALSE(config.IsAllowed("null"));
  EXPECT_FALSE(config.IsAllowed(""));
}

}  // namespace
}  // namespace quillon::bridge
