/*
 * Holds one program in static members shared by all tests of a suite. Server must be filled before
 * CreateProgramIn, which dereferences it for the page addresses; TearDownTestSuite empties
 * everything again.
 */
#include "ProgramFixture.h"

#include "ProgramUnderTest.h"
#include "WindowParts.h"

namespace quillon::test {

std::unique_ptr<TLoopbackHttpServer> TProgramFixture::Server;
std::unique_ptr<TTempFolder> TProgramFixture::Folder;
std::unique_ptr<TCefApplication> TProgramFixture::Runtime;
std::unique_ptr<TTerminal> TProgramFixture::Terminal;
std::unique_ptr<TQuillonFrm> TProgramFixture::Window;
TScriptedDialogs* TProgramFixture::Dialogs = nullptr;

void TProgramFixture::CreateProgramIn(
    const std::function<void(const std::filesystem::path& folder)>& prepare) {
  Folder = std::make_unique<TTempFolder>();
  LayOutProgramFolder(Folder->Path(), *Server);
  // Runs after the layout and before the program is created, so changes to Deployment.ini are
  // there when it is loaded.
  if (prepare) prepare(Folder->Path());
  auto program = CreateProgramUnderTest(Folder->Path());
  Runtime = std::move(program.Runtime);
  Terminal = std::move(program.Terminal);
  Window = std::move(program.Window);
  Dialogs = program.Dialogs;
}

void TProgramFixture::TearDownTestSuite() {
  Runtime.reset();
  // The window was created on a reference to the terminal, so it goes first. Dialogs points into
  // the window and is cleared as well.
  Window.reset();
  Terminal.reset();
  Dialogs = nullptr;
  Server.reset();
  Folder.reset();
}

WebKitWebView* TProgramFixture::View() {
  return Parts(*Window).Chromium1.Browser();
}

std::string TProgramFixture::Panel(int i) {
  return Parts(*Window).StatusBar1->PanelText(i);
}

// The space after path ends the request target, so "/a" counts neither "/ab" nor "/a?x=1".
int TProgramFixture::Posts(const std::string& path) {
  int count = 0;
  for (const auto& request : Server->Requests())
    if (request.Head.rfind("POST " + path + " ", 0) == 0) ++count;
  return count;
}

}  // namespace quillon::test
