// The terminal's life and its page bridge: the settings accessor and the display it lends the
// bridge, the bridge's inbox, the deployment's problems and the main view's login operations.
#include "Terminal.h"

#include <utility>

#include "SupportLog.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

namespace {

// The separator goes in once there is text before it: "a" and "b" give "a; b", and an empty list
// gives an empty string.
std::string JoinedProblems(const std::vector<std::string>& problems) {
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

}  // namespace

// The display's callback reads FDeployment through this when it is called, not a copy made here.
// That holds because the terminal can be neither copied nor moved.
TTerminal::TTerminal(std::filesystem::path programFolder, TDeployment deployment)
    : FProgramFolder(std::move(programFolder)),
      FDeployment(std::move(deployment)),
      FCustomerDisplay([this](int n) { return FDeployment.DisplayDevice(n); }) {}

TTerminal::~TTerminal() {
  Stop();
}

// Adds one entry to each list to keep them in step; only the logged wording goes to the support
// log.
void TTerminal::AddDeploymentProblem(const std::string& logged, const std::string& shown) {
  FDeployment.Problems.push_back(logged);
  FDeployment.ProblemsShown.push_back(shown);
  SupportLog(TLogLevel::Problem, "deployment-problem", logged);
}

// ---- Life ----

void TTerminal::CreateSettings() {
  FIni = std::make_unique<TIniprocess>(FDeployment.SettingsFile());
}

// Call only after Stop: until then the accessor is in use by the bridge, which StartBridge built
// on it.
void TTerminal::FreeSettings() {
  FIni.reset();
}

bool TTerminal::OpenCustomerDisplay() {
  // Port number 0 is passed while there is no settings accessor.
  return FCustomerDisplay.OpenCustomerDisplay(FIni ? FIni->Showcomi() : 0);
}

void TTerminal::CloseCustomerDisplay() {
  FCustomerDisplay.CloseCustomerDisplay();
}

void TTerminal::Start(TTerminalWindow& window, std::filesystem::path extension) {
  if (FWindow) return;
  // Set first, because StartBridge dereferences it and the first metrics snapshot asks it about
  // the customer screen. The bridge comes before monitoring so that its counts are in that
  // snapshot.
  FWindow = &window;
  StartBridge(std::move(extension));
  StartMonitoring();
}

void TTerminal::Stop() {
  if (!FWindow) return;
  // Monitoring stops first because its last snapshot still reads FWindow. The timers and the
  // bridge follow while the window is still set, and FWindow is cleared last. The bridge object is
  // kept, so its counts can be read afterwards. A second call ends at the test above, which lets
  // the destructor follow an explicit Stop.
  StopMonitoring();
  FHelloCheck.Stop();
  FOfflineTicker.Stop();
  if (FBridge) FBridge->Stop();
  FWindow = nullptr;
}

void TTerminal::StartBridge(std::filesystem::path extension) {
  if (FBridge || !FIni) return;
  // The callbacks below hold the window itself, not FWindow, so clearing FWindow does not detach
  // them. The window must therefore outlive the bridge's use of them, which Stop ends.
  TTerminalWindow& shown = *FWindow;
  TBridgeWindow window;
  window.Post = [&shown](std::function<void()> task) { shown.Post(std::move(task)); };
  window.MainViewCommittedUri = [&shown] { return shown.MainViewCommittedUri(); };
  window.RunLoginScript = [&shown](std::string script, std::function<void()> finished) {
    shown.RunLoginScript(std::move(script), std::move(finished));
  };
  window.ShowStatusText = [&shown](std::string text) { shown.ShowStatusText(text); };
  // Decided once, when the bridge is built: without a customer screen at that moment the callback
  // stays empty.
  if (shown.HasCustomerScreen())
    window.ShowCustomerView = [&shown](TCustomerView view) { shown.ShowCustomerView(view); };
  FBridge = std::make_unique<TPageBridge>(*FIni, FCustomerDisplay, FDeployment, std::move(window),
                                          std::move(extension));
}

void TTerminal::ExtensionRefused(const std::string& text) {
  if (!FBridge || !FWindow) return;
  // Once per run, as one short line: a web process must not fill the screen.
  if (auto shown = FBridge->ExtensionRefused(text)) FWindow->ShowPlainMessage(*shown);
}

// ---- Problems at start ----

void TTerminal::ReportProblems() {
  // This order matters: the display's report looks at the flag set here to decide whether to
  // repeat the deployment's problems.
  ReportDeploymentProblems();
  ReportDisplayProblem();
}

void TTerminal::ReportDeploymentProblems() {
  if (FDeploymentProblemsShown || FDeployment.Problems.empty() || !FWindow) return;
  FDeploymentProblemsShown = true;
  FWindow->ShowStatusText(JoinedProblems(FDeployment.ProblemsShown));
}

void TTerminal::ReportDisplayProblem() {
  const auto display = FCustomerDisplay.State();
  // Covers only a display refused for lack of group membership; a port that failed to open for
  // another reason is not reported here.
  if (display.DeniedGroup.empty() || !FWindow) return;
  const std::string text = FormatText(
      _("The customer display (%s) cannot be opened: this account is not in the group %s. "
        "IT: add the account to group %s, then log in again."),
      display.Device.c_str(), display.DeniedGroup.c_str(), display.DeniedGroup.c_str());
  // Repeats the deployment's problems in front once they have been shown, so that a single status
  // text carries both.
  FWindow->ShowStatusText(
      FDeploymentProblemsShown ? JoinedProblems(FDeployment.ProblemsShown) + "; " + text : text);
}

// ---- The bridge's inbox ----

int TTerminal::PageSaidHello(TViewKey view, bool mainView, std::uint64_t document,
                             const std::string& committedUri) {
  // Without a bridge the answer is -1. The hooks below run either way, after the answer is known,
  // and empty ones are skipped.
  const int fd = FBridge ? FBridge->PageSaidHello(view, mainView, {document, committedUri}) : -1;
  for (const auto& hello : OnBridgeHello)
    if (hello) hello(view, mainView);
  return fd;
}

void TTerminal::CommandReceived(TViewKey view, TBridgeMessage message,
                                const std::string& committedUri, std::function<void()> done) {
  if (!FBridge) {
    // With no bridge to pass it to, done is run here, so that a caller waiting for it is still
    // released.
    if (done) done();
    return;
  }
  FBridge->MessageReceived(view, std::move(message), committedUri, std::move(done));
}

void TTerminal::DocumentCommitted(TViewKey view, std::uint64_t document) {
  if (FBridge) FBridge->Committed(view, document);
}

void TTerminal::CallRefusedByPage(const std::string& origin) {
  if (FBridge) FBridge->CallRefusedByPage(origin);
}

void TTerminal::CallTooLong(const std::string& name, std::size_t bytes) {
  if (FBridge) FBridge->CallTooLong(name, bytes);
}

void TTerminal::MainViewLoaded() {
  // One grace period at a time: a load that finishes while the check is running does not restart
  // it.
  if (FHelloCheck.Running() || !FBridge || !FWindow) return;
  if (!FBridge->MainViewLoaded(FWindow->MainViewCommittedUri())) return;
  FHelloCheck.Start(TPageBridge::kHelloGrace, [this] {
    if (FBridge) FBridge->HelloGraceOver();
    // False makes the timer fire once; the metrics ticker returns true to keep going.
    return false;
  });
}

// ---- The main view's login ----

void TTerminal::MainViewMessage(TBridgeMessage message) {
  if (!FBridge || !FWindow) return;
  // Takes the same path as a message from the page itself, with the main view's key and the
  // address it has committed, so the bridge judges it by the page now in the view.
  FBridge->MessageReceived(FWindow->MainView(), std::move(message),
                           FWindow->MainViewCommittedUri());
}

void TTerminal::FillLoginForm() {
  MainViewMessage({bridge::kMsgLoginPageLoad, std::nullopt});
}

void TTerminal::StoreLoginFromJson(const std::string& json) {
  MainViewMessage({bridge::kMsgLoginButtonClick, json});
}

void TTerminal::StoreLoginWithPasswordFromJson(const std::string& json) {
  MainViewMessage({bridge::kMsgSaveUserPw, json});
}

}  // namespace quillon
