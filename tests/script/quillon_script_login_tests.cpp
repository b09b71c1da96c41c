/*
 * Runs the login script in a real JavaScriptCore engine and checks which values reach the form
 * fields, and in which order. The fixture keeps a settings file in a temporary folder, and the
 * script is built from what that file holds at that moment, so a test stores a login first and
 * asks for the script afterwards. The script then runs in a fake page that records each
 * assignment, and the test compares the record with what it stored. The last test uses the same
 * engine to check string literals alone.
 */
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "JsStringLiteral.h"
#include "LoginMemory.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Filled = std::vector<std::pair<std::string, std::string>>;

// A JavaScript engine with a stand-in page: `location.origin` and a document
// whose getElementById gives an element for the listed ids only; every value
// set on an element is recorded in order.
class TPage {
 public:
  TPage(const std::string& origin, const std::vector<std::string>& ids)
      : FContext(jsc_context_new()) {
    nlohmann::json idList = ids;
    // The origin and the ids are put in as literals, a JSON array being valid JavaScript too. An
    // id not listed gives null, so setting its value throws as on a real page. The value property
    // has only a setter, which appends the pair of id and value to filled.
    Eval("var filled=[];var location={origin:" + quillon::JsStringLiteral(origin) +
         "};var ids=" + idList.dump() +
         ";var document={getElementById:function(id){if(ids.indexOf(id)<0)return null;"
         "var e={};Object.defineProperty(e,'value',{set:function(v){filled.push([id,v]);}});"
         "return e;}};");
  }
  ~TPage() { g_object_unref(FContext); }
  // The page owns one reference to the context; a copy would release it a second time.
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;

  // Runs `script`; returns whether it ended without an exception, and whether
  // its result was undefined.
  std::pair<bool, bool> Run(const std::string& script) {
    JSCValue* result = jsc_context_evaluate(FContext, script.data(), script.size());
    const bool threw = jsc_context_get_exception(FContext) != nullptr;
    // The exception stays on the context until cleared, and the next Run would report it as its
    // own.
    jsc_context_clear_exception(FContext);
    const bool undefined = jsc_value_is_undefined(result);
    g_object_unref(result);
    return {!threw, undefined};
  }
  // The string value of a script expression, as UTF-8 bytes (U+0000 kept).
  std::string StringOf(const std::string& expression) {
    JSCValue* value = jsc_context_evaluate(FContext, expression.data(), expression.size());
    std::string out;
    if (jsc_value_is_string(value)) {
      // Taken as bytes with a length, since a C string would end at the first U+0000.
      GBytes* bytes = jsc_value_to_string_as_bytes(value);
      gsize size = 0;
      const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      out.assign(data, size);
      g_bytes_unref(bytes);
    }
    g_object_unref(value);
    return out;
  }
  Filled Values() {
    Filled out;
    // StringOf gives an empty string for anything but a string, and stoi throws on that, hence the
    // String() around the number.
    const int n = std::stoi(StringOf("String(filled.length)"));
    for (int i = 0; i < n; ++i) {
      const std::string at = "filled[" + std::to_string(i) + "]";
      out.emplace_back(StringOf(at + "[0]"), StringOf(at + "[1]"));
    }
    return out;
  }

 private:
  // ASSERT_TRUE returns from its function without a value, so it needs a void one and cannot stand
  // in Run.
  void Eval(const std::string& script) { ASSERT_TRUE(Run(script).first) << script; }
  JSCContext* FContext;
};

const std::vector<std::string> kAllIds = {"AuthCode", "UserCode", "UserPassword"};
const std::vector<std::string> kOrigins = {"http://127.0.0.1:8080", "https://shop.test"};
const std::optional<std::string> kKey = "31415926";

class TLoginScript : public ::testing::Test {
 protected:
  std::string Script() { return quillon::FillLoginForm(FIni, kKey, kOrigins); }

  // Declared before FIni, whose path comes from it: the folder is made first and removed last.
  const quillon::test::TTempFolder FFolder;
  TIniprocess FIni{FFolder / "Softconfig.ini"};
};

TEST_F(TLoginScript, FillsTheFormOnlyAtAnAllowedOrigin) {
  const std::string script = Script();
  for (const std::string& origin : {"http://127.0.0.1:8080"s, "https://shop.test"s}) {
    TPage page(origin, kAllIds);
    EXPECT_EQ(page.Run(script), std::make_pair(true, true));
    // Nothing is stored yet, so the defaults are filled in. UserPassword gets no assignment at
    // all, though the page has that element.
    EXPECT_EQ(page.Values(), (Filled{{"AuthCode", kDefaultAuthCode}, {"UserCode", "boss"}}));
  }
  // Another port, no port, a longer host that starts with an allowed one, "null" and an empty
  // origin must all fail to match. The script still ends normally and just sets nothing.
  for (const std::string& origin :
       {"http://127.0.0.1:8081"s, "http://127.0.0.1"s, "null"s, "https://shop.test.evil"s, ""s}) {
    TPage page(origin, kAllIds);
    EXPECT_EQ(page.Run(script), std::make_pair(true, true));
    EXPECT_EQ(page.Values(), Filled{}) << origin;
  }
}

TEST_F(TLoginScript, StoredValuesArriveUnchanged) {
  // Holds what could end or break a literal: both quotes, a backslash, the line separators U+2028
  // and U+2029, a closing script tag and template characters.
  const std::string user = "o'\"ne\\two\xE2\x80\xA8three\xE2\x80\xA9</script>${x}`";
  // The s suffix keeps what follows \0; a plain C string would end there.
  const std::string pass = "p\"w\\\n\r\t\0x \x7F"s;
  quillon::StoreLoginWithPasswordFromJson(
      FIni, nlohmann::json{{"usercode", user}, {"authcode", "7\"7"}, {"userpass", pass}}.dump(),
      kKey);
  TPage page("https://shop.test", kAllIds);
  EXPECT_EQ(page.Run(Script()), std::make_pair(true, true));
  EXPECT_EQ(page.Values(),
            (Filled{{"AuthCode", "7\"7"}, {"UserCode", user}, {"UserPassword", pass}}));
}

TEST_F(TLoginScript, AMissingElementStopsTheScriptThere) {
  quillon::StoreLoginWithPasswordFromJson(
      FIni, R"({"usercode":"u1","authcode":"a1","userpass":"pw"})", kKey);
  TPage page("https://shop.test", {"AuthCode", "UserPassword"});
  EXPECT_FALSE(page.Run(Script()).first);
  // AuthCode is set first, then the missing UserCode throws, so UserPassword is not reached
  // although the page has it.
  EXPECT_EQ(page.Values(), (Filled{{"AuthCode", "a1"}}));
}

TEST(JsStringLiteralInTheEngine, EveryCharacterReadsBack) {
  std::string text;
  for (char32_t c = 0; c < 0x10000; ++c) {
    // Surrogates are no characters by themselves and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes: U+00E9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes: U+20AC becomes E2 82 AC.
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  // U+1F600 lies above the loop's range; JavaScript holds it as a surrogate pair.
  text += "\xF0\x9F\x98\x80";
  TPage page("", {});
  EXPECT_EQ(page.StringOf(quillon::JsStringLiteral(text)), text);
}

}  // namespace
