// The main window's wiring of the page bridge (TPageBridge): messages and hellos of the views
// go to it, commits are reported to it, and its reports come back as posted tasks. The rules
// live in the bridge; threads: HACKING.md, "Threads of the UI process".
#include <glibmm/main.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "BridgeProtocol.h"
#include "CustomerPicture.h"
#include "ProcessMessage.h"
#include "RuntimeFiles.h"
#include "SupportLog.h"
#include "TCefApplication.h"
#include "TextFormat.h"
#include "uQuillon.h"

namespace {

using quillon::bridge::IsMessage;

bool IsCommandMessage(std::string_view name) {
  for (const auto& command : quillon::bridge::kCommands)
    if (IsMessage(name, command.Message)) return true;
  return false;
}

std::string JoinedProblems(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

quillon::TViewKey ViewKey(quillon::TBrowser browser) {
  return reinterpret_cast<quillon::TViewKey>(browser);
}

}  // namespace

void TQuillonFrm::StartBridge() {
  if (FBridge) return;
  quillon::TBridgeWindow window;
  window.Post = [this](std::function<void()> task) { RunOnWindowThread(std::move(task)); };
  window.MainViewCommittedUri = [this] { return Chromium1.CommittedURL(Chromium1.Browser()); };
  // The script holds the remembered login: it is handed to the view and nothing else, and its
  // result is not looked at.
  window.RunLoginScript = [this](std::string script, std::function<void()> finished) {
    Chromium1.ExecuteJavaScript(script, [finished = std::move(finished)](bool, const std::string&) {
      if (finished) finished();
    });
  };
  window.ShowStatusText = [this](std::string text) { ShowStatusText(text); };
  if (!FDeployment.CustomerScreen.Monitor.empty()) {
    const auto& setting = FDeployment.CustomerScreen;
    FCustomerScreen = std::make_unique<quillon::TCustomerScreen>(
        *this, quillon::TCustomerScreenLook{setting.Monitor, setting.Caption,
                                            ReadCustomerScreenPicture()});
    // A screen that cannot be shown is in the metrics at once, not at the next interval.
    FCustomerScreen->OnProblemChanged([this](const std::string&) {
      if (FMetricsTicker.connected()) WriteMetrics(true);
    });
    FCustomerScreen->ShowIdle();
    window.ShowCustomerView = [this](quillon::TCustomerView view) {
      if (!FCustomerScreen) return;
      if (view.Idle)
        FCustomerScreen->ShowIdle();
      else
        FCustomerScreen->ShowAmount(view.Amount);
    };
  }
  const auto extension =
      quillon::GlobalCEFApp
          ? quillon::GlobalCEFApp->ExtensionsFolder() / quillon::kExtensionLibraryName
          : std::filesystem::path(quillon::kExtensionLibraryName);
  FBridge = std::make_unique<quillon::TPageBridge>(*FIni, FCustomerDisplay, FDeployment,
                                                   std::move(window), extension);
  // A web process whose page extension refused to register says so in the plain box.
  if (quillon::GlobalCEFApp)
    quillon::GlobalCEFApp->OnBridgeError = [this](const std::string& text) {
      // Once per run, as one short line: a web process must not fill the screen.
      if (auto shown = FBridge->ExtensionRefused(text))
        Dialogs().ShowMessage(*shown, quillon::TMessageKind::Plain);
    };
}

void TQuillonFrm::StopBridge() {
  FHelloCheck.disconnect();
  if (quillon::GlobalCEFApp) quillon::GlobalCEFApp->OnBridgeError = nullptr;
  if (FBridge) FBridge->Stop();
  FCustomerScreen.reset();
}

// Held by the screen from here on: the file is never opened again, whatever lies at its path.
quillon::GRef<GdkPixbuf> TQuillonFrm::ReadCustomerScreenPicture() {
  const std::filesystem::path& file = FDeployment.CustomerScreen.Image;
  if (file.empty()) return {};
  const quillon::TCustomerPicture picture = quillon::ReadCustomerPicture(file);
  if (picture.Pixels) return picture.Pixels;
  const auto line = [&](quillon::TTranslator tr) {
    return quillon::FormatText(tr(N_("%s: [CustomerScreen] Image %s is not shown: %s")),
                               quillon::kDeploymentFileName, file.c_str(),
                               quillon::PictureRefusalCause(picture, tr).c_str());
  };
  FDeployment.Problems.push_back(line(quillon::SourceText));
  FDeployment.ProblemsShown.push_back(line(quillon::Translate));
  quillon::SupportLog(quillon::TLogLevel::Problem, "deployment-problem",
                      FDeployment.Problems.back());
  return {};
}

void TQuillonFrm::ReportDeploymentProblems() {
  if (FDeploymentProblemsShown || FDeployment.Problems.empty()) return;
  FDeploymentProblemsShown = true;
  ShowStatusText(JoinedProblems(FDeployment.ProblemsShown));
}

void TQuillonFrm::Chromium1ProcessMessageReceived(quillon::TChromium&, quillon::TBrowser browser,
                                                  quillon::TCefProcessId,
                                                  const quillon::TProcessMessage& message,
                                                  bool& result) {
  if (IsCommandMessage(message.Name)) {
    // A page without a channel: it waits for this answer before it sends more than a few.
    result = static_cast<bool>(message.Source);
    FBridge->MessageReceived(
        ViewKey(browser), quillon::BridgeMessageOf(message.Name, message.Params.get()),
        Chromium1.CommittedURL(browser), [source = message.Source] { quillon::ReplyDone(source); });
    return;
  }
  if (IsMessage(message.Name, quillon::bridge::kMsgHello)) {
    // The channel belongs to the document the view shows now, as this window saw it commit: the
    // hello and the commit come over the same connection of the web process, in order.
    const int fd = FBridge->PageSaidHello(
        ViewKey(browser), Chromium1.IsSameBrowser(browser),
        {Chromium1.CommittedDocument(browser), Chromium1.CommittedURL(browser)});
    quillon::ReplyWithChannel(message, fd);
    if (fd >= 0) ::close(fd);
    for (const auto& hello : OnBridgeHello)
      if (hello) hello(browser);
    return;
  }
  if (IsMessage(message.Name, quillon::bridge::kMsgRefused)) {
    if (auto origin = quillon::RefusedOrigin(message)) FBridge->CallRefusedByPage(*origin);
    return;
  }
  if (IsMessage(message.Name, quillon::bridge::kMsgTooLong)) {
    if (auto call = quillon::TooLongCall(message)) FBridge->CallTooLong(call->first, call->second);
    return;
  }
}

// The pages' channels are bound to the document each view has committed, and sealed when it
// commits the next.
void TQuillonFrm::Chromium1CommittedURLChange(quillon::TChromium&, quillon::TBrowser browser,
                                              const std::string&) {
  if (FBridge) FBridge->Committed(ViewKey(browser), Chromium1.CommittedDocument(browser));
}

void TQuillonFrm::CheckBridgeHello() {
  if (FHelloCheck.connected() || !FBridge) return;
  if (!FBridge->MainViewLoaded(Chromium1.CommittedURL(Chromium1.Browser()))) return;
  FHelloCheck = Glib::signal_timeout().connect(
      [this] {
        FBridge->HelloGraceOver();
        return false;
      },
      static_cast<unsigned>(quillon::TPageBridge::kHelloGrace.count()));
}

// The main view's operations of the login memory, as if its page had sent the message.

void TQuillonFrm::FillLoginForm() {
  FBridge->MessageReceived(ViewKey(Chromium1.Browser()),
                           {quillon::bridge::kMsgLoginPageLoad, std::nullopt},
                           Chromium1.CommittedURL(Chromium1.Browser()));
}

void TQuillonFrm::StoreLoginFromJson(const std::string& json) {
  FBridge->MessageReceived(ViewKey(Chromium1.Browser()),
                           {quillon::bridge::kMsgLoginButtonClick, json},
                           Chromium1.CommittedURL(Chromium1.Browser()));
}

void TQuillonFrm::StoreLoginWithPasswordFromJson(const std::string& json) {
  FBridge->MessageReceived(ViewKey(Chromium1.Browser()), {quillon::bridge::kMsgSaveUserPw, json},
                           Chromium1.CommittedURL(Chromium1.Browser()));
}
