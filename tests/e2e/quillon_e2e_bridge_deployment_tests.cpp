// An installation whose password key is unusable: the problem shows in the status bar once the
// view exists, codes are still remembered, a password never is.
#include "BridgeProgram.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

// The starting values show what a fill has written: a field that still holds "-" or "untouched"
// was left alone. The page itself asks for the fill, with command 2001 once it has loaded.
const char* kLoginPage = R"(<!doctype html><html><head><title>Login</title></head><body>
<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">
<script>window.addEventListener('load', () => myextension.delphicallback(2001, ''));</script>
</body></html>)";

// Compared with the whole panel text, so it must match to the character.
const char* kKeyProblem =
    "Deployment.ini: [Security] PasswordKey must be exactly 8 decimal digits; passwords are not "
    "stored or filled";

class TDeploymentTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    // The key has seven digits, one short of the eight required.
    StartProgram({{kLoginPath, kLoginPage}}, {}, "PasswordKey=2018061");
  }
  static void TearDownTestSuite() { StopProgram(); }
};

TEST_F(TDeploymentTest, KeyProblemShowsInTheStatusBarOnce) {
  ASSERT_TRUE(RunUntil([] { return Panel1() == kKeyProblem; })) << Panel1();
  // Emptied so that a second report would be seen after the load and the reload below.
  Window->ShowStatusText("");
  ASSERT_TRUE(Load(StartUrl("/other.html")));
  Parts(*Window).Chromium1.Reload();
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/other.html")); }));
  // Runs what is still queued, so that a late status text would be caught by the check.
  RunPending();
  EXPECT_EQ(Panel1(), "");
}

TEST_F(TDeploymentTest, CodesAreRememberedButNoPassword) {
  ASSERT_TRUE(Load(LoginPageUrl(*Server)));
  // One call carries the codes and the password, so both are offered for storing under the same
  // conditions.
  ASSERT_TRUE(Run("myextension.delphicallback(2005, " +
                  JsText(JsonObject({{"usercode", "u1"}, {"authcode", "a1"}, {"userpass", "pw"}})) +
                  ")"));
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "u1");
  EXPECT_EQ(AuthCode(), "a1");
  // Read before the load, so that the wait can tell this page's request from earlier ones.
  const int requests = Window->BridgeCounts().LoginRequests;
  ASSERT_TRUE(Load(LoginPageUrl(*Server)));
  ASSERT_TRUE(LoginScriptsDone(requests));
  // The order is AuthCode, UserCode, UserPassword: both codes are filled in and the password field
  // keeps the page's own value.
  EXPECT_EQ(LoginFields(View()), (std::vector<std::string>{"a1", "u1", "untouched"}));
  EXPECT_EQ(UserPass(), "");
  EXPECT_EQ(SettingsBytes()->find("pw"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
