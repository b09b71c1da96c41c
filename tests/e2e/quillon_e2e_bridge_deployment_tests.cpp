// An installation whose password key is unusable and whose customer screen picture has too many
// pixels: the problems show in the status bar once the view exists, the picture's in the support
// log too; codes are still remembered, a password never is.
#include <algorithm>
#include <fstream>

#include "BlackPng.h"
#include "BridgeProgram.h"
#include "Deployment.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

// The fields start as "-" and "untouched", so a test can tell a filled field from one left alone.
// The load handler's 2001 call asks for the fill.
const char* kLoginPage = R"(<!doctype html><html><head><title>Login</title></head><body>
<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">
<script>window.addEventListener('load', () => myextension.delphicallback(2001, ''));</script>
</body></html>)";

const char* kKeyProblem =
    "Deployment.ini: [Security] PasswordKey must be exactly 8 decimal digits; passwords are not "
    "stored or filled";

// Built on each call because the path is known only once the fixture's folder exists.
std::string PictureProblem() {
  return "Deployment.ini: [CustomerScreen] Image " +
         (TProgramFixture::Folder->Path() / "welcome.png").string() +
         " is not shown: it is 20000 x 20000 pixels, more than the 16 megapixels (4096 x 4096) "
         "shown";
}

class TDeploymentTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    // Capture starts before the program does, since the picture is refused during the start and
    // its log line would otherwise be missed.
    Log = std::make_unique<TCapturedErrors>();
    // Seven digits, one short of the eight the key needs.
    StartProgram({{kLoginPath, kLoginPage}}, {}, "PasswordKey=2018061",
                 [](const std::filesystem::path& folder) {
                   // 20000 x 20000 is 400,000,000 pixels, against a limit of 4096 x 4096 =
                   // 16,777,216.
                   WriteBytes(folder / "welcome.png", BlackPng(20000, 20000));
                   // Opened for appending, which keeps what the file already holds.
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[CustomerScreen]\nMonitor=HDMI-9\nImage="
                       << (folder / "welcome.png").string() << "\n";
                 });
  }
  static void TearDownTestSuite() {
    StopProgram();
    Log.reset();
  }
  static std::unique_ptr<TCapturedErrors> Log;
};

std::unique_ptr<TCapturedErrors> TDeploymentTest::Log;

TEST_F(TDeploymentTest, ProblemsShowInTheStatusBarOnce) {
  const std::string problems = std::string(kKeyProblem) + "; " + PictureProblem();
  ASSERT_TRUE(RunUntil([&] { return Panel1() == problems; })) << Panel1();
  // With the panel emptied, a problem text posted again by the load or the reload would show up in
  // the last check.
  Window->ShowStatusText("");
  ASSERT_TRUE(Load(StartUrl("/other.html")));
  Parts(*Window).Chromium1.Reload();
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/other.html")); }));
  RunPending();
  EXPECT_EQ(Panel1(), "");
}

// Refused once, at start, with its cause; the screen shows its caption alone.
TEST_F(TDeploymentTest, ARefusedPictureIsADeploymentProblemWithItsCause) {
  const auto& problems = Terminal->Deployment().Problems;
  EXPECT_EQ(std::count(problems.begin(), problems.end(), PictureProblem()), 1);
  EXPECT_EQ(Log->LinesWith(PictureProblem()), 1);
  // The screen must exist without its picture; this also guards the dereference below.
  ASSERT_TRUE(Parts(*Window).CustomerScreen());
  EXPECT_FALSE(Parts(*Window).CustomerScreen()->PictureShown());
}

TEST_F(TDeploymentTest, CodesAreRememberedButNoPassword) {
  ASSERT_TRUE(Load(LoginPageUrl(*Server)));
  ASSERT_TRUE(Run("myextension.delphicallback(2005, " +
                  JsText(JsonObject({{"usercode", "u1"}, {"authcode", "a1"}, {"userpass", "pw"}})) +
                  ")"));
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "u1");
  EXPECT_EQ(AuthCode(), "a1");
  // Counted before the load, so that the wait below is for this page's own request and not an
  // earlier one.
  const int requests = Terminal->BridgeCounts().LoginRequests;
  ASSERT_TRUE(Load(LoginPageUrl(*Server)));
  ASSERT_TRUE(LoginScriptsDone(requests));
  // The order is auth code, user code, password; "untouched" is the page's own value, so no
  // password was filled.
  EXPECT_EQ(LoginFields(View()), (std::vector<std::string>{"a1", "u1", "untouched"}));
  EXPECT_EQ(UserPass(), "");
  // The empty entry rules out an enciphered password, this search one in clear text.
  EXPECT_EQ(SettingsBytes()->find("pw"), std::string::npos);
}

}  // namespace
}  // namespace quillon::test
