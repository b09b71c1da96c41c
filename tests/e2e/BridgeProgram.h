#pragma once
// The page bridge end to end: the real main window and runtime over WebKitGTK (under Xvfb), a
// temporary program folder without a settings file, a pseudo-terminal as the customer display
// (named for COM2, the port used when no settings say otherwise), the service's pages on
// 127.0.0.1 (start page origin) and localhost (login page origin) of one server, and a second
// server whose origin the deployment does not allow. Each test executable starts the program
// once for its group of cases (WebKit sets up its web process sandbox once per process).
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ProgramFixture.h"
#include "PseudoTerminal.h"
#include "WindowParts.h"

namespace quillon::test {

inline const std::string kClear = "\x1bQA0.00\r";
// What the display receives for a shown amount text such as "12.50".
inline std::string Shown(const std::string& text) {
  return "\x1bQA" + text + "\r";
}

using TPages = std::map<std::string, std::string>;

class TBridgeFixture : public TProgramFixture {
 public:
  // Lays out the program folder, starts the runtime and the window and waits until the start
  // page has loaded. pages (path -> HTML) are served on the service's server (both allowed
  // origins), foreignPages on the server of an origin the deployment does not allow; in them
  // "{FOREIGN}" and "{START}" stand for those servers' origins. security holds the lines of
  // Deployment.ini's [Security] section. prepare, when given, may change the program folder
  // before the program starts.
  static void StartProgram(
      TPages pages, const TPages& foreignPages = {},
      const std::string& security = "PasswordKey=20180611",
      const std::function<void(const std::filesystem::path& folder)>& prepare = {});
  // The program, the servers, the folder and the display go.
  static void StopProgram();

  // Loads url in the main view and waits until it has committed and finished loading.
  static bool Load(const std::string& url);
  static bool Loaded(WebKitWebView* view, const std::string& url);
  // Runs script in the main view's main frame; its result as text.
  static std::optional<std::string> Run(const std::string& script);
  // The bytes the display received since the last call, once there are at least count.
  static std::string Display(size_t count);
  // A call 2003 from the main view's page (which must be at an allowed origin) with a new
  // whole amount, and the bytes that must then arrive: the display shows nothing that earlier
  // messages might still have sent, as the bridge handles messages in arrival order.
  static std::string Marker();
  static std::string MarkerShown();
  static std::string Panel1() { return Parts(*Window).StatusBar1->PanelText(1); }
  // The settings file's bytes, or nothing when it does not exist.
  static std::optional<std::string> SettingsBytes();
  static std::filesystem::path SettingsFile() { return Folder->Path() / "Softconfig.ini"; }
  // [Config] values of the settings file (defaults where missing).
  static std::string UserCode();
  static std::string AuthCode();
  static std::string UserPass();
  // Waits until the bridge has handled every message that the main view's page sent before:
  // the page asks for the login (2001) and the answer, which comes in arrival order, has run.
  static bool BridgeIdle();
  // Waits until at least one login request has been taken since the count was requestsBefore
  // (Terminal->BridgeCounts().LoginRequests) and the scripts of all requests taken have run.
  static bool LoginScriptsDone(int requestsBefore);
  // Every login request taken has had its script run, or held back because the main view
  // did not show an allowed origin by then.
  static bool LoginScriptsOver();

  static std::string StartUrl(const std::string& path) { return Server->Url(path); }
  static std::string LoginUrl(const std::string& path);
  static std::string ForeignUrl(const std::string& path) { return Foreign->Url(path); }

  static std::unique_ptr<TLoopbackHttpServer> Foreign;
  static std::unique_ptr<TPseudoTerminal> Pty;
  // What the display received when the window opened it.
  static std::string OpenBytes;

 private:
  static int FMarker;
};

// Keeps what is written to std::cerr while it lives (and no longer shows it), together with the
// support log's lines of that time.
class TCapturedErrors {
 public:
  TCapturedErrors() : FOld(std::cerr.rdbuf(FText.rdbuf())), FLogFrom(TLogCapture::Count()) {}
  ~TCapturedErrors() { std::cerr.rdbuf(FOld); }
  TCapturedErrors(const TCapturedErrors&) = delete;
  TCapturedErrors& operator=(const TCapturedErrors&) = delete;
  // How many lines written so far hold text.
  int LinesWith(const std::string& text) const {
    std::istringstream lines(FText.str());
    int count = 0;
    for (std::string line; std::getline(lines, line);)
      count += line.find(text) != std::string::npos;
    for (const auto& line : TLogCapture::LinesFrom(FLogFrom))
      count += line.find(text) != std::string::npos;
    return count;
  }

 private:
  std::ostringstream FText;
  std::streambuf* FOld;
  std::size_t FLogFrom;
};

// The values of the login form's three fields in the main view: AuthCode, UserCode,
// UserPassword.
std::vector<std::string> LoginFields(WebKitWebView* view);

// JSON text of an object with the given string members (for pages' sjson texts in scripts).
std::string JsonObject(const std::vector<std::pair<std::string, std::string>>& members);
// A JavaScript string literal of text.
std::string JsText(const std::string& text);

// The service's payment page the suites share: an amount field that sends each change (2003),
// Pay (2004) and Cancel (2006) buttons that clear it, a note field for typed keys, and
// typeAmount(text), which types a whole amount. extra goes at the end of the body (more markup,
// a style or a script of the suite's own).
std::string PaymentPage(const std::string& extra = "");

}  // namespace quillon::test
