// The main window as the terminal's window (TTerminalWindow): what the terminal asks of the
// main view, the status bar and the customer's screen, and the terminal's page bridge started
// with the customer screen it shows on.
#include <string>

#include "CustomerPicture.h"
#include "RuntimeFiles.h"
#include "TCefApplication.h"
#include "TextFormat.h"
#include "Translation.h"
#include "uQuillon.h"

void TQuillonFrm::StartBridge() {
  const auto& setting = FTerminal.Deployment().CustomerScreen;
  if (!setting.Monitor.empty() && !FCustomerScreen) {
    FCustomerScreen = std::make_unique<quillon::TCustomerScreen>(
        *this, quillon::TCustomerScreenLook{setting.Monitor, setting.Caption,
                                            ReadCustomerScreenPicture()});
    // A screen that cannot be shown is in the metrics at once, not at the next interval.
    FCustomerScreen->OnProblemChanged(
        [this](const std::string&) { FTerminal.CustomerScreenChanged(); });
    FCustomerScreen->ShowIdle();
  }
  const auto extension =
      quillon::GlobalCEFApp
          ? quillon::GlobalCEFApp->ExtensionsFolder() / quillon::kExtensionLibraryName
          : std::filesystem::path(quillon::kExtensionLibraryName);
  FTerminal.Start(*this, extension);
  Chromium1.SetBridgeInbox(&FTerminal.BridgeInbox());
  // A web process whose page extension refused to register says so in the plain box.
  if (quillon::GlobalCEFApp)
    quillon::GlobalCEFApp->OnBridgeError = [this](const std::string& text) {
      FTerminal.ExtensionRefused(text);
    };
}

void TQuillonFrm::StopBridge() {
  if (quillon::GlobalCEFApp) quillon::GlobalCEFApp->OnBridgeError = nullptr;
  Chromium1.SetBridgeInbox(nullptr);
  FTerminal.Stop();
  FCustomerScreen.reset();
}

// Held by the screen from here on: the file is never opened again, whatever lies at its path.
quillon::GRef<GdkPixbuf> TQuillonFrm::ReadCustomerScreenPicture() {
  const std::filesystem::path& file = FTerminal.Deployment().CustomerScreen.Image;
  if (file.empty()) return {};
  const quillon::TCustomerPicture picture = quillon::ReadCustomerPicture(file);
  if (picture.Pixels) return picture.Pixels;
  const auto line = [&](quillon::TTranslator tr) {
    return quillon::FormatText(tr(N_("%s: [CustomerScreen] Image %s is not shown: %s")),
                               quillon::kDeploymentFileName, file.c_str(),
                               quillon::PictureRefusalCause(picture, tr).c_str());
  };
  FTerminal.AddDeploymentProblem(line(quillon::SourceText), line(quillon::Translate));
  return {};
}

quillon::TViewKey TQuillonFrm::MainView() const {
  return reinterpret_cast<quillon::TViewKey>(Chromium1.Browser());
}

std::string TQuillonFrm::MainViewCommittedUri() const {
  return Chromium1.CommittedURL(Chromium1.Browser());
}

std::string TQuillonFrm::MainViewDocumentUri() const {
  return Chromium1.DocumentURL();
}

bool TQuillonFrm::MainViewLoading() const {
  return Chromium1.IsLoading();
}

bool TQuillonFrm::OwnPageWanted() const {
  return Chromium1.OwnPageWanted();
}

void TQuillonFrm::LoadAddress(const std::string& address) {
  Chromium1.LoadURL(address);
}

void TQuillonFrm::ReloadPage() {
  Chromium1.Reload();
}

void TQuillonFrm::ShowOwnPage(const std::string& html, const std::string& standsFor) {
  Chromium1.LoadOwnPage(html, standsFor);
  KeepKeyboardInPage();
}

// The script holds the remembered login: it is handed to the view and nothing else, and its
// result is not looked at.
void TQuillonFrm::RunLoginScript(std::string script, std::function<void()> finished) {
  Chromium1.ExecuteJavaScript(script, [finished = std::move(finished)](bool, const std::string&) {
    if (finished) finished();
  });
}

void TQuillonFrm::ShowCustomerView(const quillon::TCustomerView& view) {
  if (!FCustomerScreen) return;
  if (view.Idle)
    FCustomerScreen->ShowIdle();
  else
    FCustomerScreen->ShowAmount(view.Amount);
}

void TQuillonFrm::ShowPlainMessage(const std::string& text) {
  Dialogs().ShowMessage(text, quillon::TMessageKind::Plain);
}
