// The main window against real pages: start-up of the view, navigation and status bars, F12
// and the developer tools, full screen, pop-ups, crash recovery. The program is started once
// for the whole suite (the cases run in order and build on each other's state where noted).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "E2eSupport.h"
#include "HelperProcesses.h"
#include "TCefApplication.h"
#include "WindowSystem.h"
#include "uQuillon.h"

namespace quillon::test {
namespace {

const char* kStartPage = R"(<!doctype html><html><head><title>Start page</title>
<style>body{margin:0} a{display:block;width:300px;height:60px;background:#eee}</style></head>
<body><a id="next" href="/page2.html">Next page</a><p id="plain">Plain text</p>
<script>
function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused: ' + e); }
function leaveFs() { return document.exitFullscreen().then(() => 'out', e => 'refused: ' + e); }
function openPopup() { return window.open('/popup.html', 'pop', 'width=400,height=300') ? 'opened' : 'blocked'; }
</script></body></html>)";
const char* kPage2 =
    "<!doctype html><html><head><title>Page 2</title></head><body>Two</body></html>";
const char* kSlowPage =
    "<!doctype html><html><head><title>Slow</title></head><body>Slow</body></html>";
const char* kLoginPage =
    "<!doctype html><html><head><title>Login</title></head><body>Login</body></html>";
const char* kPopupPage = R"(<!doctype html><html><head><title>Popup</title></head>
<body>Popup<script>function enterFs() { return document.documentElement.requestFullscreen().then(() => 'in', e => 'refused'); }</script></body></html>)";

struct TStartState {
  bool TimerEnabled = false;
  std::string Panel1;
  bool NavVisible = true;
  bool NavSensitive = true;
  std::string AddressText;
  std::vector<std::string> AddressList;
};

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitWindowSystem());
    SetApplicationTitle("Vellumo");
    Server = std::make_unique<TPageServer>();
    Server->Serve(kStartPath, kStartPage);
    Server->Serve(kLoginPath, kLoginPage);
    Server->Serve("/page2.html", kPage2);
    Server->Serve("/slow.html", kSlowPage);
    Server->Serve("/popup.html", kPopupPage);
    Folder = std::make_unique<TTempFolder>();
    LayOutProgramFolder(Folder->Path(), *Server);
    auto deployment = TDeployment::Load(Folder->Path() / kDeploymentFileName);
    Runtime = std::make_unique<TCefApplication>(Folder->Path());
    Runtime->SetCache("Cache");
    Runtime->AllowedOrigins = deployment.AllowedOrigins;
    Window = TQuillonFrm::Create(Folder->Path(), deployment);
    auto dialogs = std::make_unique<TScriptedDialogs>();
    Dialogs = dialogs.get();
    Window->SetDialogs(std::move(dialogs));
    // Shown before the runtime is ready: the first request for the view is refused and the
    // timer asks again.
    Window->show();
    Start.TimerEnabled = Window->Timer1.Enabled();
    Start.Panel1 = Window->StatusBar1->PanelText(1);
    Start.NavVisible = Window->NavControlPnl->get_visible();
    Start.NavSensitive = Window->NavControlPnl->get_sensitive();
    Start.AddressText = Window->URLCbx->get_entry()->get_text();
    Start.AddressList = Window->AddressList();
    ASSERT_TRUE(Runtime->StartMainProcess());
  }

  static void TearDownTestSuite() {
    Runtime.reset();
    Window.reset();
    Server.reset();
    Folder.reset();
  }

  static WebKitWebView* View() { return Window->Chromium1.Browser(); }
  static bool Loaded(const std::string& url) {
    return Window->Chromium1.Initialized() && Window->Chromium1.DocumentURL() == url &&
           !webkit_web_view_is_loading(View());
  }
  static std::string Panel(int i) { return Window->StatusBar1->PanelText(i); }

  static std::unique_ptr<TPageServer> Server;
  static std::unique_ptr<TTempFolder> Folder;
  static std::unique_ptr<TCefApplication> Runtime;
  static std::unique_ptr<TQuillonFrm> Window;
  static TScriptedDialogs* Dialogs;
  static TStartState Start;
};

std::unique_ptr<TPageServer> WindowTest::Server;
std::unique_ptr<TTempFolder> WindowTest::Folder;
std::unique_ptr<TCefApplication> WindowTest::Runtime;
std::unique_ptr<TQuillonFrm> WindowTest::Window;
TScriptedDialogs* WindowTest::Dialogs = nullptr;
TStartState WindowTest::Start;

TEST_F(WindowTest, StartPageLoadsOnceTheViewIsCreated) {
  EXPECT_TRUE(Start.TimerEnabled);
  EXPECT_EQ(Start.Panel1, "Initializing browser. Please wait...");
  EXPECT_FALSE(Start.NavVisible);
  EXPECT_FALSE(Start.NavSensitive);
  EXPECT_EQ(Start.AddressText, LoginPageUrl(*Server));
  EXPECT_EQ(Start.AddressList, std::vector<std::string>{LoginPageUrl(*Server)});

  ASSERT_TRUE(RunUntil([] { return Loaded(StartPageUrl(*Server)) && Panel(0) == "Finished"; }));
  EXPECT_EQ(Server->Hits(kStartPath), 1);
  EXPECT_EQ(Server->Hits(kLoginPath), 0) << "the address box's text is never loaded at start";
  EXPECT_FALSE(Window->Timer1.Enabled());
  EXPECT_TRUE(Window->NavControlPnl->get_sensitive());
  EXPECT_FALSE(Window->NavControlPnl->get_visible());
  EXPECT_TRUE(Window->StatusBar1->Bar().get_visible());
  EXPECT_EQ(Window->URLCbx->get_entry()->get_text(), StartPageUrl(*Server));
  EXPECT_EQ(Window->AddressList(),
            (std::vector<std::string>{LoginPageUrl(*Server), StartPageUrl(*Server)}));
  EXPECT_EQ(Panel(1), "Initializing browser. Please wait...");
  EXPECT_EQ(Window->get_title(), "Vellumo");
  EXPECT_EQ(Window->WindowState(), TWindowState::wsMaximized);
}

}  // namespace
}  // namespace quillon::test
