// The remembered login, end to end: the login page reports itself and gets its form filled,
// its buttons store the codes and the password in the settings file. The cases run in order
// and build on what the earlier ones stored.
#include <regex>

#include "BridgeProgram.h"

namespace quillon::test {
namespace {

const char* kLoginPage = R"(<!doctype html><html><head><title>Login</title></head><body>
<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">
<script>
function field(id) { return document.getElementById(id); }
function signIn(remember, password) {
  var login = { usercode: field('UserCode').value, authcode: field('AuthCode').value };
  if (remember) login.userpass = password;
  myextension.delphicallback(remember ? 2005 : 2002, JSON.stringify(login));
}
window.addEventListener('load', function () { myextension.delphicallback(2001, ''); });
</script></body></html>)";

class TLoginTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() { StartProgram({{kLoginPath, kLoginPage}}); }
  static void TearDownTestSuite() { StopProgram(); }

  // Loads the login page and returns its fields once the terminal has filled them.
  static std::vector<std::string> FilledLoginPage() {
    const int requests = Terminal->BridgeCounts().LoginRequests;
    if (!Load(LoginPageUrl(*Server)) || !LoginScriptsDone(requests)) return {};
    return LoginFields(View());
  }
  // Types the codes into the form and presses a login button.
  static void SignIn(const std::string& user, const std::string& auth,
                     std::optional<std::string> password = std::nullopt) {
    ASSERT_TRUE(Run("field('UserCode').value = " + JsText(user) +
                    "; field('AuthCode').value = " + JsText(auth) + "; signIn(" +
                    (password ? "true, " + JsText(*password) : "false") + ")"));
  }
};

using Fields = std::vector<std::string>;

TEST_F(TLoginTest, WithoutSettingsTheFormGetsTheDefaultCodesAndNoPassword) {
  ASSERT_FALSE(SettingsBytes());
  EXPECT_EQ(FilledLoginPage(), (Fields{"100", "boss", "untouched"}));
  EXPECT_FALSE(SettingsBytes()) << "filling the form writes nothing";
}

TEST_F(TLoginTest, SavedPasswordIsStoredEncipheredAndFilledExactly) {
  const std::string password = "s3cr\xc3\xa9t pass";  // é
  SignIn("u1", "a1", password);
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "u1");
  EXPECT_EQ(AuthCode(), "a1");
  EXPECT_TRUE(std::regex_match(UserPass(), std::regex("([0-9A-F]{16})+"))) << UserPass();
  EXPECT_EQ(SettingsBytes()->find("s3cr"), std::string::npos);

  EXPECT_EQ(FilledLoginPage(), (Fields{"a1", "u1", password}));
}

TEST_F(TLoginTest, LoginWithoutPasswordStoresCodesAndForgetsThePassword) {
  ASSERT_FALSE(UserPass().empty());
  SignIn("u2", "a2");
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "u2");
  EXPECT_EQ(AuthCode(), "a2");
  EXPECT_EQ(FilledLoginPage(), (Fields{"a2", "u2", "untouched"}));
}

TEST_F(TLoginTest, CodesWithSpecialCharactersArriveUnchanged) {
  const std::string cases[] = {
      "say \"hi\"",
      "back\\slash\\",
      "\"leading quote",
      "line\xe2\x80\xa8sep\xe2\x80\xa9para",  // U+2028, U+2029
      "tab\tend </script><b>x",
      "\xe4\xbc\x9a\xe5\x91\x98 \xf0\x9f\x98\x80",  // CJK and a character beyond the BMP
  };
  int i = 0;
  for (const std::string& code : cases) {
    SCOPED_TRACE(code);
    const std::string auth = "A" + code;
    // The cipher keeps characters up to U+00FF; quotes and backslashes go through it too.
    const std::string password = "p\"w\\ " + std::to_string(++i);
    SignIn(code, auth, password);
    ASSERT_TRUE(BridgeIdle());
    EXPECT_EQ(UserCode(), code);
    EXPECT_EQ(AuthCode(), auth);
    EXPECT_EQ(FilledLoginPage(), (Fields{auth, code, password}));
  }
}

// A form field drops line breaks by the HTML rules, and a settings line cannot hold one: a
// code with a line break sent straight from script is refused with its cause in the status
// bar, and what was stored stays.
TEST_F(TLoginTest, CodeWithALineBreakIsRefusedAndNothingIsLost) {
  SignIn("keep", "kept", "pw");
  ASSERT_TRUE(BridgeIdle());
  const auto before = SettingsBytes();
  ASSERT_TRUE(Run("myextension.delphicallback(2002, " +
                  JsText(JsonObject({{"usercode", "two\nlines"}, {"authcode", "new"}})) + ")"));
  const std::string refused = "The user code cannot be stored: it holds a line break";
  ASSERT_TRUE(RunUntil([&] { return Panel1() == refused; })) << Panel1();
  EXPECT_EQ(SettingsBytes(), before);
  EXPECT_EQ(FilledLoginPage(), (Fields{"kept", "keep", "pw"}));

  // In a form field the line break is gone before the page sends anything.
  ASSERT_TRUE(Run("field('UserCode').value = 'two\\nlines'; signIn(false)"));
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "twolines");
}

}  // namespace
}  // namespace quillon::test
