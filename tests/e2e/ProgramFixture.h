#pragma once
// The base of every suite that runs the program under test in its own process: one program per
// test executable (WebKit sets up its web process sandbox once per process), held in static
// members that the suite's SetUpTestSuite fills and TearDownTestSuite empties.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "E2eSupport.h"
#include "TCefApplication.h"
#include "uQuillon.h"

namespace quillon::test {

class TProgramFixture : public ::testing::Test {
 public:
  // The runtime, the window, the terminal, the server and the folder go, in that order.
  static void TearDownTestSuite();

  static WebKitWebView* View();
  static std::string Panel(int i);
  // How many POST requests for path the server has taken.
  static int Posts(const std::string& path);

  static std::unique_ptr<TLoopbackHttpServer> Server;
  static std::unique_ptr<TTempFolder> Folder;
  static std::unique_ptr<TCefApplication> Runtime;
  static std::unique_ptr<TTerminal> Terminal;
  static std::unique_ptr<TQuillonFrm> Window;
  static TScriptedDialogs* Dialogs;  // owned by Window

 protected:
  // Lays out a program folder for Server in a new Folder, lets prepare change it, and creates
  // the runtime (not started) and the main window (not shown) for it.
  static void CreateProgramIn(
      const std::function<void(const std::filesystem::path& folder)>& prepare = {});
};

}  // namespace quillon::test
