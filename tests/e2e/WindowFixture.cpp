#include "WindowFixture.h"

#include "ProgramUnderTest.h"
#include "WindowParts.h"
#include "WindowSystem.h"

namespace quillon::test {

std::unique_ptr<LoopbackHttpServer> TWindowFixture::Server;
std::unique_ptr<TTempFolder> TWindowFixture::Folder;
std::unique_ptr<TCefApplication> TWindowFixture::Runtime;
std::unique_ptr<TQuillonFrm> TWindowFixture::Window;
TScriptedDialogs* TWindowFixture::Dialogs = nullptr;

void TWindowFixture::CreateProgram(const char* startPage,
                                   const std::vector<std::pair<std::string, std::string>>& pages) {
  ASSERT_TRUE(InitWindowSystem());
  SetApplicationTitle("Vellumo");
  Server = std::make_unique<LoopbackHttpServer>();
  Server->Serve(kStartPath, startPage);
  for (const auto& [path, body] : pages) Server->Serve(path, body);
  Folder = std::make_unique<TTempFolder>();
  LayOutProgramFolder(Folder->Path(), *Server);
  auto program = CreateProgramUnderTest(Folder->Path());
  Runtime = std::move(program.Runtime);
  Window = std::move(program.Window);
  Dialogs = program.Dialogs;
}

void TWindowFixture::TearDownTestSuite() {
  Runtime.reset();
  Window.reset();
  Dialogs = nullptr;
  Server.reset();
  Folder.reset();
}

WebKitWebView* TWindowFixture::View() {
  return Parts(*Window).Chromium1.Browser();
}

bool TWindowFixture::Loaded(const std::string& url) {
  return Parts(*Window).Chromium1.Initialized() && Parts(*Window).Chromium1.DocumentURL() == url &&
         !webkit_web_view_is_loading(View());
}

void TWindowFixture::Load(const std::string& url) {
  Parts(*Window).Chromium1.LoadURL(url);
  ASSERT_TRUE(RunUntil([&] { return Loaded(url); })) << url;
}

std::string TWindowFixture::Panel(int i) {
  return Parts(*Window).StatusBar1->PanelText(i);
}

}  // namespace quillon::test
