// The native side of the page bridge in the main window: bridge messages from the views go to
// the bridge dispatcher (which runs them on its own thread), the login script comes back here
// to run in the main view, and the bridge's hello and error messages are answered.
//
// Which messages act: those of the main view and of pop-ups alike, each only while the view
// that received it shows a committed document at one of the deployment's allowed origins
// (pages opened from files never do). The login script always goes to the main view's main
// frame and fills nothing unless that frame is at an allowed origin when it runs.
#include <string>
#include <string_view>
#include <vector>

#include "BridgeProtocol.h"
#include "TCefApplication.h"
#include "uQuillon.h"

namespace {

using quillon::bridge::IsMessage;

bool IsCommandMessage(std::string_view name) {
  for (const auto& command : quillon::bridge::kCommands)
    if (IsMessage(name, command.message)) return true;
  return false;
}

std::string JoinedProblems(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace

void TQuillonFrm::StartBridge() {
  if (FBridge) return;
  quillon::TBridgeWindow window;
  // The script holds the remembered login: it is handed to the view and nothing else, and its
  // result is not looked at.
  window.RunInMainFrame = [this](std::string script) {
    RunOnWindowThread([this, script = std::move(script)] {
      Chromium1.ExecuteJavaScript(script, [this](bool, const std::string&) {
        if (FBridge) FBridge->LoginScriptFinished();
      });
    });
  };
  window.ShowStatusText = [this](std::string text) { ShowStatusText(text); };
  FBridge = std::make_unique<quillon::TBridgeDispatcher>(*FIni, FCustomerDisplay, FDeployment,
                                                         std::move(window));
  // A web process whose page extension refused to register says so in the plain box.
  if (quillon::GlobalCEFApp)
    quillon::GlobalCEFApp->OnBridgeError = [this](const std::string& text) {
      Dialogs().ShowMessage(text, quillon::TMessageKind::Plain);
    };
}

void TQuillonFrm::StopBridge() {
  if (quillon::GlobalCEFApp) quillon::GlobalCEFApp->OnBridgeError = nullptr;
  // Messages already handed over are finished; the settings and the display are the window's
  // again afterwards.
  if (FBridge) FBridge->Shutdown();
}

void TQuillonFrm::ReportDeploymentProblems() {
  if (FDeploymentProblemsShown || FDeployment.Problems.empty()) return;
  FDeploymentProblemsShown = true;
  ShowStatusText(JoinedProblems(FDeployment.Problems));
}

void TQuillonFrm::Chromium1ProcessMessageReceived(quillon::TChromium&, quillon::TBrowser browser,
                                                  quillon::TCefProcessId,
                                                  const quillon::TProcessMessage& message, bool&) {
  if (IsCommandMessage(message.Name)) {
    HandToBridge(quillon::BridgeMessageOf(message.Name, message.Params.get()),
                 Chromium1.CommittedURL(browser));
    return;
  }
  if (IsMessage(message.Name, quillon::bridge::kMsgHello)) {
    if (Chromium1.IsSameBrowser(browser) && FBridge) FBridge->HelloReceived();
    for (const auto& hello : OnBridgeHello)
      if (hello) hello(browser);
    return;
  }
  for (const auto& handler : OnPageMessage)
    if (handler) handler(browser, message);
}

void TQuillonFrm::HandToBridge(quillon::TBridgeMessage message, const std::string& browserUri) {
  // The dispatcher acts only while browserUri is at an allowed origin.
  if (FBridge) FBridge->MessageReceived(std::move(message), browserUri);
}

// The main view's operations of the login memory, as if its page had sent the message.

void TQuillonFrm::FillLoginForm() {
  HandToBridge({quillon::bridge::kMsgLoginPageLoad, std::nullopt},
               Chromium1.CommittedURL(Chromium1.Browser()));
}

void TQuillonFrm::StoreLoginFromJson(const std::string& json) {
  HandToBridge({quillon::bridge::kMsgLoginButtonClick, json},
               Chromium1.CommittedURL(Chromium1.Browser()));
}

void TQuillonFrm::StoreLoginWithPasswordFromJson(const std::string& json) {
  HandToBridge({quillon::bridge::kMsgSaveUserPw, json},
               Chromium1.CommittedURL(Chromium1.Browser()));
}
