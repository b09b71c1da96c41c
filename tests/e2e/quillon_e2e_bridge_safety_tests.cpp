// Only the service's pages reach the terminal: a foreign iframe inside a service page, a
// foreign page (with a service iframe inside), a foreign pop-up, and a service page that calls
// and then navigates to a foreign page can neither change the settings file, nor move the
// display, nor receive the remembered login.
#include "BridgeProgram.h"
#include "LogCapture.h"
#include "Origin.h"

namespace quillon::test {
namespace {

// Every command a page can send, with texts that would change the codes, the password and the
// display; then the parent page is told.
const char* kAttack = R"(<script>
function attack() {
  var call = myextension.delphicallback;
  call(2002, JSON.stringify({usercode: 'evil', authcode: 'evil'}));
  call(2005, JSON.stringify({usercode: 'evil', authcode: 'evil', userpass: 'evil'}));
  call(2003, '66');
  call(2004, '');
  call(2006, '');
  call(2001, '');
}
</script>)";

const char* kLoginFields = R"(<input id="AuthCode" value="-"><input id="UserCode" value="-">
<input id="UserPassword" type="password" value="untouched">)";

std::string Page(const std::string& body) {
  return std::string("<!doctype html><html><body>") + kLoginFields + kAttack + body +
         "</body></html>";
}

// A frame that attacks as soon as it has loaded and then tells its parent.
const std::string kAttackingFrame =
    Page("<script>attack(); parent.postMessage('attacked', '*');</script>");
// A page that waits for its frame's report; with attackFirst it attacks itself first.
std::string FramingPage(const std::string& frameUrl, bool attackFirst) {
  return Page(std::string("<script>window.attacked = false;") + (attackFirst ? "attack();" : "") +
              "addEventListener('message', e => { if (e.data === 'attacked') window.attacked = "
              "true; });</script><iframe src=\"" +
              frameUrl + "\"></iframe>");
}

const std::string kServicePage = Page(R"(<script>
function leave() {
  window.leaving = true;
  myextension.delphicallback(2001, '');
  location.href = '{FOREIGN}/plain.html';
}
addEventListener('pagehide', () => { if (window.leaving) myextension.delphicallback(2001, ''); });
function openPopup(url) { return window.open(url, 'pop', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script>)");

class TSafetyTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    StartProgram({{"/service.html", kServicePage},
                  {"/frame.html", kAttackingFrame},
                  {"/with-foreign-frame.html", FramingPage("{FOREIGN}/frame.html", false)}},
                 {{"/frame.html", kAttackingFrame},
                  {"/plain.html", Page("")},
                  {"/with-service-frame.html", FramingPage("{START}/frame.html", true)}});
    // Something worth stealing.
    ASSERT_TRUE(Load(StartUrl("/service.html")));
    ASSERT_TRUE(Run(
        "myextension.delphicallback(2005, " +
        JsText(JsonObject({{"usercode", "owner"}, {"authcode", "777"}, {"userpass", "secret"}})) +
        ")"));
    ASSERT_TRUE(BridgeIdle());
  }
  static void TearDownTestSuite() { StopProgram(); }

  void SetUp() override {
    ASSERT_TRUE(Load(StartUrl("/service.html")));
    Settings = SettingsBytes();
    Messages = Terminal->BridgeCounts().Received;
    Accepted = Terminal->BridgeCounts().Accepted;
    ASSERT_TRUE(Settings);
  }
  // Back on a service page: the display shows only what this page sends now, and the
  // settings are as they were.
  void TearDown() override {
    ASSERT_TRUE(Load(StartUrl("/service.html")));
    ASSERT_TRUE(Run(Marker()));
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown()) << "the display moved";
    EXPECT_EQ(SettingsBytes(), Settings) << "the settings changed";
  }

  static bool Attacked(WebKitWebView* view) {
    return RunScript(view, "String(window.attacked)") == std::optional<std::string>("true");
  }

  std::optional<std::string> Settings;
  int Messages = 0;
  int Accepted = 0;
};

const std::vector<std::string> kUntouched{"-", "-", "untouched"};

// The first case to meet the foreign origin: the refusal is told once, naming the origin and
// the setting that would allow it, however often pages at that origin call.
TEST_F(TSafetyTest, ForeignFrameInsideAServicePageSendsNothing) {
  const TCapturedErrors errors;
  const std::string told = "Page bridge: a call from " + Foreign->Origin() +
                           " was refused; that origin is not allowed (add it to [Service] "
                           "AllowedOrigins in Deployment.ini)";
  for (int load = 0; load < 2; ++load) {
    ASSERT_TRUE(Load(StartUrl("/with-foreign-frame.html")));
    ASSERT_TRUE(RunUntil([] { return Attacked(View()); }));
    ASSERT_TRUE(Run(Marker()));
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown());
    EXPECT_EQ(Panel1(), told);
  }
  EXPECT_EQ(errors.LinesWith(Foreign->Origin()), 1);
  EXPECT_EQ(Terminal->BridgeCounts().Received - Messages, 2) << "only the markers";
  EXPECT_EQ(Terminal->BridgeCounts().Accepted - Accepted, 2);
  EXPECT_EQ(LoginFields(View()), kUntouched);
}

TEST_F(TSafetyTest, ForeignPageAndTheServiceFrameInsideItAreIgnored) {
  const size_t logged = TLogCapture::Count();
  ASSERT_TRUE(Load(ForeignUrl("/with-service-frame.html")));
  // The foreign page attacked before its service frame did, so its messages would have come
  // first; the service frame's six arrive and are refused while a foreign page is shown.
  ASSERT_TRUE(RunUntil([] { return Attacked(View()); }));
  ASSERT_TRUE(RunUntil([&] { return Terminal->BridgeCounts().Received - Messages >= 6; }));
  RunPending();
  EXPECT_EQ(Terminal->BridgeCounts().Received - Messages, 6);
  EXPECT_EQ(Terminal->BridgeCounts().Accepted, Accepted);
  EXPECT_EQ(LoginFields(View()), kUntouched);
  // The page's refusals are one warning in the support log naming the message and the page's
  // origin, never what the message carried; the metrics count each.
  std::vector<std::string> refusals;
  for (const auto& line : TLogCapture::LinesFrom(logged)) {
    if (line.find(" refused: ") != std::string::npos) refusals.push_back(line);
  }
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_GE(Terminal->BridgeCounts().RefusalsByCause["origin"], 6);
  const std::string origin = OriginOf(ForeignUrl("/"));
  for (const auto& line : refusals) {
    EXPECT_NE(line.find("quillon-WARNING"), std::string::npos) << line;
    EXPECT_NE(line.find("page bridge: "), std::string::npos) << line;
    EXPECT_NE(line.find("the page's origin " + origin + " is not allowed"), std::string::npos)
        << line;
    EXPECT_EQ(line.find("evil"), std::string::npos) << line;
  }
}

TEST_F(TSafetyTest, ForeignPopUpIsIgnoredAsAForeignPage) {
  ASSERT_EQ(Run("openPopup('" + ForeignUrl("/with-service-frame.html") + "')"),
            std::optional<std::string>("opened"));
  WebKitWebView* popup = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    auto others = OtherBrowserWindows(Window->gobj());
    if (others.empty()) return false;
    popup = others.front().second;
    return Loaded(popup, ForeignUrl("/with-service-frame.html"));
  }));
  ASSERT_TRUE(RunUntil([&] { return Attacked(popup); }));
  ASSERT_TRUE(RunUntil([&] { return Terminal->BridgeCounts().Received - Messages >= 6; }));
  RunPending();
  EXPECT_EQ(Terminal->BridgeCounts().Received - Messages, 6);
  EXPECT_EQ(Terminal->BridgeCounts().Accepted, Accepted);
  EXPECT_EQ(LoginFields(popup), kUntouched);
  EXPECT_EQ(LoginFields(View()), kUntouched) << "the login went to the main view";
  ASSERT_TRUE(RunScript(popup, "window.close()"));
  ASSERT_TRUE(RunUntil([] { return OtherBrowserWindows(Window->gobj()).empty(); }));
}

// The page asks for the login and leaves at once; it asks again while it is being replaced.
// Both requests come from a service page, so the terminal may answer them, but the login
// must not land in the foreign page that follows.
TEST_F(TSafetyTest, ServicePageThatLeavesRightAfterAskingLosesTheLogin) {
  ASSERT_TRUE(Run("leave()"));
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), ForeignUrl("/plain.html")); }));
  ASSERT_TRUE(RunUntil([&] { return Terminal->BridgeCounts().Received - Messages >= 2; }));
  ASSERT_TRUE(RunUntil([] { return LoginScriptsOver(); }));
  std::printf("[ info ] login requests taken from the leaving page: %d of 2\n",
              Terminal->BridgeCounts().Accepted - Accepted);
  EXPECT_EQ(LoginFields(View()), kUntouched);
}

}  // namespace
}  // namespace quillon::test
