#pragma once
// The base of the window test suites: one program under test per test executable (WebKit
// sets up its web process sandbox once per process), made by the suite's SetUpTestSuite with
// CreateProgram and its own start-up steps (show the window, start the runtime, in the order
// the suite examines), and the helpers every suite uses to look at it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "TCefApplication.h"
#include "uQuillon.h"

namespace quillon::test {

class TWindowFixture : public ::testing::Test {
 public:
  // Initialises the window system, serves pages (path, body) and the start page body on a new
  // loopback server, lays out a program folder and creates the runtime (not started) and the
  // main window (not shown).
  static void CreateProgram(const char* startPage,
                            const std::vector<std::pair<std::string, std::string>>& pages);
  // The runtime, the window, the server and the folder go, in that order.
  static void TearDownTestSuite();

  static WebKitWebView* View();
  // The main view shows url and has finished loading it.
  static bool Loaded(const std::string& url);
  // Loads url in the main view and waits until it has.
  static void Load(const std::string& url);
  static std::string Panel(int i);

  static std::unique_ptr<LoopbackHttpServer> Server;
  static std::unique_ptr<TTempFolder> Folder;
  static std::unique_ptr<TCefApplication> Runtime;
  static std::unique_ptr<TQuillonFrm> Window;
  static TScriptedDialogs* Dialogs;  // owned by Window
};

}  // namespace quillon::test
