// A failure inside one bridge message ends that message only: the terminal goes on with the
// next one, what was stored before stays, and the status bar says what failed. The cases run
// in order; the last one takes the display away.
#include <sys/stat.h>

#include "BridgeProgram.h"
#include "LogCapture.h"

namespace quillon::test {
namespace {

const char* kServicePage = R"(<!doctype html><html><head><title>Service</title></head><body>
<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">
</body></html>)";

class TFailureTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    StartProgram({{"/service.html", kServicePage}});
    ASSERT_TRUE(Load(StartUrl("/service.html")));
  }
  static void TearDownTestSuite() {
    chmod(SettingsFile().c_str(), 0600);
    StopProgram();
  }

  static void Send(int cmdid, const std::string& text) {
    ASSERT_TRUE(
        Run("myextension.delphicallback(" + std::to_string(cmdid) + ", " + JsText(text) + ")"));
  }
  static void Store(const std::string& user, const std::string& auth, const std::string& password) {
    Send(2005, JsonObject({{"usercode", user}, {"authcode", auth}, {"userpass", password}}));
  }
  // The form of a fresh service page as the terminal fills it now.
  static std::vector<std::string> Filled() {
    if (!Load(StartUrl("/service.html")) || !BridgeIdle()) return {};
    return LoginFields(View());
  }
  static void ExpectDisplayWorks() {
    ASSERT_TRUE(Run(Marker()));
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown());
  }
};

TEST_F(TFailureTest, ReadOnlySettingsFileRefusesTheStoreAndTheTerminalGoesOn) {
  Store("before", "b1", "pw1");
  ASSERT_TRUE(BridgeIdle());
  const auto stored = SettingsBytes();
  ASSERT_EQ(chmod(SettingsFile().c_str(), 0444), 0);

  Store("after", "a1", "pw2");
  const std::string refused = "Unable to write to " + SettingsFile().string();
  ASSERT_TRUE(RunUntil([&] { return Panel1() == refused; })) << Panel1();
  EXPECT_EQ(SettingsBytes(), stored);
  ExpectDisplayWorks();
  EXPECT_EQ(Filled(), (std::vector<std::string>{"b1", "before", "pw1"}));

  ASSERT_EQ(chmod(SettingsFile().c_str(), 0600), 0);
  Send(2002, JsonObject({{"usercode", "after"}}));
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "after");
  EXPECT_EQ(AuthCode(), "b1");
  EXPECT_EQ(UserPass(), "");
}

// A login whose password cannot be stored is refused whole: the codes and the password stored
// before stay together, and the status bar names the cause.
TEST_F(TFailureTest, PasswordTheCipherCannotKeepLeavesTheStoredLoginTogether) {
  Store("u0", "a0", "kept");
  ASSERT_TRUE(BridgeIdle());
  const auto stored = SettingsBytes();
  struct TCase {
    std::string Password;
    std::string Status;
  } cases[] = {
      {std::string("ends in NUL\0", 12), "Error: the last char is NULL char."},
      {"\xe4\xb8\x80",
       "The password cannot be stored: it holds a character the cipher cannot keep"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Status);
    Window->ShowStatusText("");
    Store("u1", "a1", c.Password);
    ASSERT_TRUE(RunUntil([&] { return Panel1() == c.Status; })) << Panel1();
    EXPECT_EQ(SettingsBytes(), stored);
    ExpectDisplayWorks();
  }
  EXPECT_EQ(Filled(), (std::vector<std::string>{"a0", "u0", "kept"}));
}

TEST_F(TFailureTest, DisplayThatIsGoneIsReportedAndTheRestGoesOn) {
  ASSERT_EQ(Window->DLLshowComi(), 2);
  const size_t logged = TLogCapture::Count();
  Pty->Unplug();
  Send(2003, "5");
  ASSERT_TRUE(RunUntil([] { return Panel1() == "Customer display on COM2 failed and is now off"; }))
      << Panel1();
  // One warning in the support log names the port, its device and the cause.
  std::vector<std::string> lines;
  for (const auto& line : TLogCapture::LinesFrom(logged)) {
    if (line.find("customer display") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("quillon-WARNING"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("customer display failed and is now off: COM2 (" + Pty->Path() +
                          "): write failed"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(Window->DLLshowComi(), 0);
  Send(2002, JsonObject({{"usercode", "still"}, {"authcode", "working"}}));
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(UserCode(), "still");
  EXPECT_EQ(AuthCode(), "working");
  Send(2003, "6");
  Send(2004, "");
  EXPECT_EQ(Filled(), (std::vector<std::string>{"working", "still", "untouched"}));
}

}  // namespace
}  // namespace quillon::test
