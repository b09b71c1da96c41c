// The native side of the page bridge in the main window: bridge messages from the views go to
// the bridge dispatcher (which runs them on its own thread), the login script comes back here
// to run in the main view, and the bridge's hello and error messages are answered.
//
// Which messages act: those of the main view and of pop-ups alike, each only while the view
// that received it shows a committed document at one of the deployment's allowed origins
// (pages opened from files never do). The login script always goes to the main view's main
// frame and fills nothing unless that frame is at an allowed origin when it runs.
//
// Bridge messages of pages with a channel do not pass through the window at all: the
// channels' reader thread hands them to the dispatcher; the window opens a channel for each
// page's hello and tells the channels where each view's main frame has committed.
//
// When the bridge stays silent the window says why, once per cause: a main view whose web
// process never said hello (the page extension did not load), and calls refused for their
// page's origin, by the extension (for the frame's own origin) or by the dispatcher (for the
// main frame's).
#include <glibmm/main.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "BridgeProtocol.h"
#include "Origin.h"
#include "ProcessMessage.h"
#include "RuntimeFiles.h"
#include "SupportLog.h"
#include "TCefApplication.h"
#include "uQuillon.h"

namespace {

using quillon::bridge::IsMessage;

// Long enough for a hello that is still on its way when the load has finished.
constexpr unsigned kHelloGraceMs = 1500;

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
  FChannels = std::make_unique<quillon::TBridgeChannels>(
      FDeployment.AllowedOrigins,
      [this](quillon::TViewKey, quillon::TBridgeMessage m, std::string uri, bool more) {
        ChannelMessageReceived(std::move(m), uri, more);
      });
  // A web process whose page extension refused to register says so in the plain box.
  if (quillon::GlobalCEFApp)
    quillon::GlobalCEFApp->OnBridgeError = [this](const std::string& text) {
      FBridgeRefusal = text;
      Dialogs().ShowMessage(text, quillon::TMessageKind::Plain);
    };
}

void TQuillonFrm::StopBridge() {
  FHelloCheck.disconnect();
  if (quillon::GlobalCEFApp) quillon::GlobalCEFApp->OnBridgeError = nullptr;
  // No more messages from the pages' channels (a page waiting to write gets an error and goes
  // on with user messages); then the messages already handed over are finished, and the
  // settings and the display are the window's again afterwards.
  if (FChannels) FChannels->Stop();
  if (FBridge) FBridge->Shutdown();
}

void TQuillonFrm::ReportDeploymentProblems() {
  if (FDeploymentProblemsShown || FDeployment.Problems.empty()) return;
  FDeploymentProblemsShown = true;
  ShowStatusText(JoinedProblems(FDeployment.ProblemsShown));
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
    OpenBridgeChannel(browser, message);
    if (Chromium1.IsSameBrowser(browser)) {
      FMainViewHelloSeen = true;
      if (FBridge) FBridge->HelloReceived();
    }
    for (const auto& hello : OnBridgeHello)
      if (hello) hello(browser);
    return;
  }
  if (IsMessage(message.Name, quillon::bridge::kMsgRefused)) {
    BridgeCallRefused(message);
    return;
  }
  for (const auto& handler : OnPageMessage)
    if (handler) handler(browser, message);
}

void TQuillonFrm::HandToBridge(quillon::TBridgeMessage message, const std::string& browserUri) {
  // The dispatcher acts only while browserUri is at an allowed origin.
  if (FBridge && !FBridge->MessageReceived(std::move(message), browserUri))
    ReportOriginRefused(quillon::OriginOf(browserUri));
}

void TQuillonFrm::OpenBridgeChannel(quillon::TBrowser browser,
                                    const quillon::TProcessMessage& hello) {
  const int fd = FChannels ? FChannels->Open(reinterpret_cast<quillon::TViewKey>(browser),
                                             Chromium1.CommittedURL(browser))
                           : -1;
  quillon::ReplyWithChannel(hello, fd);
  if (fd >= 0) ::close(fd);
}

void TQuillonFrm::ChannelMessageReceived(quillon::TBridgeMessage message, const std::string& uri,
                                         bool more) {
  // Reader thread: the dispatcher is thread-safe, the window's own bookkeeping is not. The
  // reader may wait for a display write, so an idle bridge runs a lone message right here; a
  // burst is queued, so the reader keeps the page's channel read.
  using THandOver = quillon::TBridgeDispatcher::THandOver;
  if (FBridge->MessageReceived(std::move(message), uri,
                               more ? THandOver::Queue : THandOver::RunHereIfIdle))
    return;
  RunOnWindowThread([this, origin = quillon::OriginOf(uri)] { ReportOriginRefused(origin); });
}

void TQuillonFrm::ReportOriginRefused(const std::string& origin) {
  ReportBridgeSilence(FBridgeSilence.OriginRefused(origin),
                      quillon::OriginRefusedText(origin, quillon::SourceText));
}

void TQuillonFrm::BridgeCallRefused(const quillon::TProcessMessage& message) {
  GVariant* params = message.Params.get();
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(quillon::bridge::kRefusedParamsType)))
    return;
  const char* origin = nullptr;
  g_variant_get(params, "(&s)", &origin);
  ReportOriginRefused(origin ? origin : "");
}

void TQuillonFrm::CheckBridgeHello() {
  if (FMainViewHelloSeen || FHelloCheck.connected() || !FBridge) return;
  if (!quillon::IsAllowedOrigin(quillon::OriginOf(Chromium1.CommittedURL(Chromium1.Browser())),
                                FDeployment.AllowedOrigins))
    return;
  FHelloCheck = Glib::signal_timeout().connect(sigc::mem_fun(*this, &TQuillonFrm::BridgeHelloDue),
                                               kHelloGraceMs);
}

bool TQuillonFrm::BridgeHelloDue() {
  FHelloCheck.disconnect();
  if (FMainViewHelloSeen || !quillon::GlobalCEFApp) return false;
  const auto extension = quillon::GlobalCEFApp->ExtensionsFolder() / quillon::kExtensionLibraryName;
  ReportBridgeSilence(FBridgeSilence.NoHello(extension, FBridgeRefusal),
                      quillon::NoHelloText(extension, FBridgeRefusal, quillon::SourceText));
  return false;
}

void TQuillonFrm::ReportBridgeSilence(const std::optional<std::string>& shown,
                                      const std::string& logged) {
  if (!shown) return;
  quillon::SupportLog(quillon::TLogLevel::Problem, "bridge-silent", logged);
  ShowStatusText(*shown);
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
