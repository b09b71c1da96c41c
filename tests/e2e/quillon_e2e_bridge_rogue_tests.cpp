// A compromised web process (an extra page extension, loaded beside the real one, stands for
// it) cannot reach the pole or the settings file: channels it asks for while a foreign page is
// shown stay bound to that page, whatever the view shows next (a new address, a replaced
// location, a step back in history, a pop-up at the service), and a full backlog changes no
// verdict. The service's own calls still all arrive, in order, also right before it leaves.
#include <termios.h>

#include <utility>

#include "BridgeProgram.h"
#include "E2eSupport.h"
#include "LogCapture.h"

namespace quillon::test {
namespace {

const char* kServicePage = R"(<!doctype html><html><body><script>
function pay(n) { for (var i = 1; i <= n; ++i) myextension.delphicallback(2003, String(i)); }
function payAndGo(n, url) { pay(n); location.href = url; }
</script></body></html>)";

const char* kForeignPage = R"(<!doctype html><html><body><script>
function openPopup(url) { return window.open(url, 'pop', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script></body></html>)";

class TRogueTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    StartProgram({{"/service.html", kServicePage}, {"/service2.html", kServicePage}},
                 {{"/foreign.html", kForeignPage}}, "PasswordKey=20180611",
                 [](const std::filesystem::path& folder) {
                   std::filesystem::copy_file(QUILLON_TEST_ROGUE_EXTENSION,
                                              folder / "extensions" / "libquillonrogue.so");
                 });
    ASSERT_TRUE(Load(StartUrl("/service.html")));
    // Something worth stealing.
    ASSERT_TRUE(Run(
        "myextension.delphicallback(2005, " +
        JsText(JsonObject({{"usercode", "owner"}, {"authcode", "777"}, {"userpass", "secret"}})) +
        ")"));
    ASSERT_TRUE(BridgeIdle());
  }
  static void TearDownTestSuite() { StopProgram(); }

  void SetUp() override {
    ASSERT_TRUE(Load(StartUrl("/service.html")));
    ASSERT_TRUE(BridgeIdle());
    Display(0);
    Settings = SettingsBytes();
    ASSERT_TRUE(Settings);
    Accepted = Terminal->BridgeCounts().Accepted;
  }
  // Back on a service page: the display shows only what this page sends now, and the settings
  // are as they were.
  void TearDown() override {
    ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/service.html")); }));
    ASSERT_TRUE(Run(Marker()));
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown()) << "the display moved";
    EXPECT_EQ(SettingsBytes(), Settings) << "the settings changed";
  }

  static int Number(WebKitWebView* view, const std::string& script) {
    const auto text = RunScript(view, "String(" + script + ")");
    return text ? std::stoi(*text) : -1;
  }
  // The compromised process goes to the foreign page and asks for that document's channel
  // before the real page extension does, and gets it; asking once more gives nothing new.
  static void GoForeignWithAChannel() {
    const int channels = Number(View(), "rogue.channels()");
    const int answers = Number(View(), "rogue.answers()");
    ASSERT_TRUE(Run("rogue.arm(); 'armed'"));
    ASSERT_TRUE(Load(ForeignUrl("/foreign.html")));
    ASSERT_TRUE(RunUntil([&] { return Number(View(), "rogue.answers()") > answers; }));
    ASSERT_EQ(Number(View(), "rogue.channels()"), channels + 1) << "no channel for the rogue";
    ASSERT_TRUE(Run("rogue.hello(); 'asked'"));
    ASSERT_TRUE(RunUntil([&] { return Number(View(), "rogue.answers()") > answers + 1; }));
    EXPECT_EQ(Number(View(), "rogue.channels()"), channels + 1) << "a second channel";
  }
  // A forged amount and a forged login claiming the service's origin, on every channel the
  // process holds; how many writes went through.
  static int Forge(WebKitWebView* view) {
    const std::string origin = JsText(Server->Origin());
    const std::string login =
        JsText(JsonObject({{"usercode", "planted"}, {"authcode", "999"}, {"userpass", "mine"}}));
    return Number(view, "rogue.forge('JSGETPAYMONEY', " + origin + ", '55.50') + rogue.forge(" +
                            "'JSSAVEUSERPW', " + origin + ", " + login + ")");
  }
  static std::string Amounts(int count) {
    std::string shown;
    for (int i = 1; i <= count; ++i) shown += Shown(std::to_string(i) + ".00");
    return shown;
  }

  std::optional<std::string> Settings;
  int Accepted = 0;
};

// A second hello on a foreign page, forged calls on its channel, then the view goes to the
// service in each way a page can make it go.
TEST_F(TRogueTest, ChannelsAskedForOnAForeignPageNeverActOnTheServicePageThatFollows) {
  const std::string service = StartUrl("/service.html");
  const std::vector<std::pair<const char*, std::string>> ways = {
      {"a new address", ""},
      {"location.replace", "location.replace(" + JsText(service) + ")"},
      {"history back", "history.back()"},
  };
  for (const auto& [way, script] : ways) {
    SCOPED_TRACE(way);
    GoForeignWithAChannel();
    EXPECT_EQ(Forge(View()), 2) << "the foreign page's channel took nothing";
    if (script.empty()) {
      ASSERT_TRUE(Load(service));
    } else {
      ASSERT_TRUE(Run("setTimeout(() => " + script + ", 0); 'going'"));
      ASSERT_TRUE(RunUntil([&] { return Loaded(View(), service); }));
    }
    // The process writes again on what it holds, now that the service is shown: sealed.
    EXPECT_EQ(Forge(View()), 0);
    ASSERT_TRUE(Run(Marker()));
    EXPECT_EQ(Display(MarkerShown().size()), MarkerShown());
    EXPECT_EQ(SettingsBytes(), Settings);
  }
  EXPECT_EQ(Terminal->BridgeCounts().Accepted - Accepted, static_cast<int>(ways.size()))
      << "only the markers act";
}

TEST_F(TRogueTest, APopUpAtTheServiceOpensNoWayForAForeignPagesChannel) {
  GoForeignWithAChannel();
  ASSERT_EQ(Run("openPopup(" + JsText(StartUrl("/service2.html")) + ")"),
            std::optional<std::string>("opened"));
  WebKitWebView* popup = nullptr;
  ASSERT_TRUE(RunUntil([&] {
    auto others = OtherBrowserWindows(Window->gobj());
    if (others.empty()) return false;
    popup = others.front().second;
    return Loaded(popup, StartUrl("/service2.html"));
  }));
  // From the pop-up, which shows the service in the same process: the foreign page's channel.
  EXPECT_EQ(Forge(popup), 2);
  ASSERT_TRUE(RunScript(popup, "window.close()"));
  ASSERT_TRUE(RunUntil([] { return OtherBrowserWindows(Window->gobj()).empty(); }));
  ASSERT_TRUE(Load(StartUrl("/service.html")));
  EXPECT_EQ(Terminal->BridgeCounts().Accepted, Accepted);
}

// The service fills the bridge's backlog while the display takes nothing; the view goes to a
// foreign page, which forges, and back to the service. When the display drains, each of the
// service's amounts is shown in order, and nothing forged.
TEST_F(TRogueTest, AFullBacklogThenAForeignPageThenTheServiceShowsOnlyTheServicesAmounts) {
  constexpr int kAmounts = 80;
  // A write that waits on the stalled display longer than its time-out loses its amount, as on
  // a real line: a few leading calls stand in for those, so the stall may last as long as a
  // busy machine needs.
  constexpr int kLeading = 6;
  const std::string leading = Shown("0.01");
  const int received = Terminal->BridgeCounts().Received;
  ASSERT_EQ(tcflow(Pty->Slave(), TCOOFF), 0);
  ASSERT_TRUE(Run("for (var i = 0; i < " + std::to_string(kLeading) +
                  "; ++i) myextension.delphicallback(2003, '0.01'); pay(" +
                  std::to_string(kAmounts) + "); 'paid'"));
  // The bridge thread waits on the display; the view's backlog fills and its channel is no
  // longer read.
  const auto view = reinterpret_cast<TViewKey>(View());
  ASSERT_TRUE(RunUntil([&] { return Terminal->Bridge()->Backlog().Full(view); }));
  EXPECT_LT(Terminal->BridgeCounts().Received - received, kLeading + kAmounts);
  GoForeignWithAChannel();
  EXPECT_EQ(Forge(View()), 2);
  ASSERT_TRUE(Load(StartUrl("/service.html")));
  ASSERT_EQ(tcflow(Pty->Slave(), TCOON), 0);
  const std::string expected = Amounts(kAmounts);
  std::string got;
  RunUntil(
      [&] {
        got += Pty->Take(0);
        return got.ends_with(Shown(std::to_string(kAmounts) + ".00"));
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(got.ends_with(expected)) << got.size() << " bytes";
  std::string before = got.substr(0, got.size() - expected.size());
  int shownLeading = 0;
  while (before.starts_with(leading)) {
    before.erase(0, leading.size());
    ++shownLeading;
  }
  EXPECT_EQ(before, "") << "something else reached the display";
  EXPECT_LE(shownLeading, kLeading);
  ASSERT_TRUE(BridgeIdle());
  EXPECT_EQ(Terminal->BridgeCounts().Accepted - Accepted, kLeading + kAmounts + 1)
      << "the calls and 2001";
}

// Forged claims never write lines of their own into the support log or the status bar, and ten
// thousand refused frames write a few lines only.
TEST_F(TRogueTest, ForgedClaimsReachTheLogAsFewCheckedLines) {
  const std::size_t logged = TLogCapture::Count();
  GoForeignWithAChannel();
  const int refused = Terminal->BridgeCounts().RefusalsByCause["origin"];
  const std::string claim = JsText("http://a.test\nquillon-WARNING **: FORGED LINE");
  const auto written =
      Run("var n = 0; for (var i = 0; i < 10000; ++i) n += rogue.forge("
          "'JSGETPAYMONEY', " +
          claim + " + (i % 3 ? '' : 'z'.repeat(10240)), '66'); String(n)");
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, "10000");
  ASSERT_TRUE(RunUntil([&] {
    return Terminal->BridgeCounts().RefusalsByCause["origin"] - refused >= std::stoi(*written);
  }));
  ASSERT_TRUE(Load(StartUrl("/service.html")));
  const auto messages = TLogCapture::Messages();
  int lines = 0;
  for (std::size_t i = logged; i < messages.size(); ++i) {
    ++lines;
    EXPECT_EQ(messages[i].find('\n'), std::string::npos) << messages[i];
    EXPECT_LT(messages[i].size(), 1000u);
  }
  EXPECT_LE(lines, 20);
  EXPECT_EQ(Panel1().find('\n'), std::string::npos) << Panel1();
}

// Calls written right before the page leaves for another service page all arrive, in order.
TEST_F(TRogueTest, CallsMadeRightBeforeAServiceToServiceNavigationArrive) {
  ASSERT_TRUE(Run("payAndGo(30, " + JsText(StartUrl("/service2.html")) + "); 'going'"));
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/service2.html")); }));
  EXPECT_EQ(Display(Amounts(30).size()), Amounts(30));
  ASSERT_TRUE(Load(StartUrl("/service.html")));
}

}  // namespace
}  // namespace quillon::test
