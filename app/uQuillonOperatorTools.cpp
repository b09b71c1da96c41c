// The operator tools of the main window: the operator menu's items, the page-command messages
// (also reachable from outside the program as session-bus actions), the suppressed context
// menu, the header lists' capture, downloads, and the results of the engine's asynchronous
// work, each shown in the plain message box.

#include "Clipboard.h"
#include "DownloadText.h"
#include "IntegerText.h"
#include "PageCommandActions.h"
#include "PageCommandTexts.h"
#include "ProxyLogText.h"
#include "SaveDialogUses.h"
#include "SupportLog.h"
#include "Translation.h"
#include "uQuillon.h"

void TQuillonFrm::RegisterOperatorMessages() {
  using quillon::TMessage;
  FMessages.SetHandler(quillon::MSG_COPY_HTML, [this](const TMessage& m) { CopyHtmlMsg(m); });
  FMessages.SetHandler(quillon::MSG_COPY_TEXT, [this](const TMessage& m) { CopyTextMsg(m); });
  FMessages.SetHandler(quillon::MSG_COPY_FRAME_IDS,
                       [this](const TMessage& m) { CopyFrameIdsMsg(m); });
  FMessages.SetHandler(quillon::MSG_COPY_FRAME_NAMES,
                       [this](const TMessage& m) { CopyFrameNamesMsg(m); });
  FMessages.SetHandler(quillon::MSG_SAVE_PREFERENCES,
                       [this](const TMessage& m) { SavePreferencesMsg(m); });
  FMessages.SetHandler(quillon::MSG_TAKE_SNAPSHOT,
                       [this](const TMessage& m) { TakeSnapshotMsg(m); });
  FMessages.SetHandler(quillon::MSG_SHOW_HEADERS, [this](const TMessage& m) { ShowHeadersMsg(m); });

  OpenDialog1.Filter = _(quillon::kOpenFileFilter.data());
  // The preferences form and the text viewer are built when first opened: the start page
  // need not wait for them.
}

// Support tools reach the page commands through the session bus, as if they had posted the
// message to the window. Offered once the start page is on its way: registering is a
// synchronous round trip to the bus, which the view and its first page need not wait for.
void TQuillonFrm::OfferPageCommandsOnBus() {
  if (FBusActions) return;
  std::vector<quillon::TBusAction> actions;
  for (const auto& action : quillon::kPageCommandActions)
    actions.push_back({action.Name, [this, msg = action.Message] { PostMessage(msg); }});
  FBusActions =
      std::make_unique<quillon::TSessionBusActions>(quillon::kBusNamePrefix, std::move(actions));
  if (!FBusActions->Registered()) {
    quillon::SupportLog(quillon::TLogLevel::Problem, "no-page-commands",
                        "page commands not on the session bus: " + FBusActions->Problem());
    return;
  }
  // `quillon --status` asks here.
  std::string problem;
  if (!FBusActions->ExportStatus([this] { return quillon::StatusJson(FTerminal.TerminalStatus()); },
                                 &problem))
    quillon::SupportLog(quillon::TLogLevel::Problem, "no-status",
                        "status not on the session bus: " + problem);
}

// ---- Context menu ----

void TQuillonFrm::Chromium1BeforeContextMenu(quillon::TChromium&, quillon::TBrowser browser,
                                             quillon::TFrame, quillon::TCefMenuModel& model) {
  // Pop-ups keep the engine's menu; the main view opens none.
  if (!Chromium1.IsSameBrowser(browser)) return;
  model.Clear();
}

// ---- Page commands ----

void TQuillonFrm::CopyHtmlMsg(const quillon::TMessage&) {
  Chromium1.RetrieveHTML("");
}

void TQuillonFrm::CopyTextMsg(const quillon::TMessage&) {
  Chromium1.RetrieveText("");
}

void TQuillonFrm::Chromium1TextResultAvailable(quillon::TChromium&, const std::string& text) {
  quillon::SetClipboardText(text);
}

void TQuillonFrm::CopyFrameIdsMsg(const quillon::TMessage&) {
  Chromium1.GetFrameIdentifiers([](bool ok, std::vector<int64_t> ids) {
    if (ok) quillon::SetClipboardText(quillon::FrameIdsText(ids));
  });
}

void TQuillonFrm::CopyFrameNamesMsg(const quillon::TMessage&) {
  Chromium1.GetFrameNames([](bool ok, std::vector<std::string> names) {
    if (ok) quillon::SetClipboardText(quillon::FrameNamesText(names));
  });
}

void TQuillonFrm::SavePreferencesMsg(const quillon::TMessage&) {
  UseSaveDialog([this] {
    quillon::PreparePreferencesSave(SaveDialog1);
    if (!Dialogs().ExecuteSave(SaveDialog1) || SaveDialog1.FileName.empty()) return;
    Chromium1.SavePreferences(SaveDialog1.FileName);
  });
}

void TQuillonFrm::Chromium1PrefsAvailable(quillon::TChromium&, bool result) {
  RunOnWindowThread([this, result] {
    Dialogs().ShowMessage(quillon::PreferencesResultText(result), quillon::TMessageKind::Plain);
  });
}

void TQuillonFrm::TakeSnapshotMsg(const quillon::TMessage&) {
  UseSaveDialog([this] {
    quillon::PrepareSnapshotSave(SaveDialog1);
    if (!Dialogs().ExecuteSave(SaveDialog1) || SaveDialog1.FileName.empty()) return;
    // A view that could not be copied writes nothing and says nothing; a file that could not
    // be written is reported like any error the window does not handle.
    Chromium1.TakeSnapshot(SaveDialog1.FileName, [this](bool taken, std::string error) {
      if (!taken || error.empty()) return;
      RunOnWindowThread([this, error] {
        Dialogs().ShowMessage(quillon::ErrorBoxText(error), quillon::TMessageKind::Error);
      });
    });
  });
}

// ---- Header capture and viewer ----

void TQuillonFrm::Chromium1BeforeResourceLoad(quillon::TChromium&, quillon::TBrowser browser,
                                              const quillon::TFrame* frame,
                                              const quillon::TResourceHeaders* request) {
  if (Chromium1.IsSameBrowser(browser) && frame && frame->IsMain) CaptureRequestHeaders(request);
}

void TQuillonFrm::Chromium1ResourceResponse(quillon::TChromium&, quillon::TBrowser browser,
                                            const quillon::TFrame* frame,
                                            const quillon::TResourceHeaders* response) {
  if (Chromium1.IsSameBrowser(browser) && frame && frame->IsMain) CaptureResponseHeaders(response);
}

void TQuillonFrm::CaptureRequestHeaders(const quillon::TResourceHeaders* request) {
  if (request && FRequest) FRequest->Replace(quillon::HeaderLinesOf(request->Headers));
}

void TQuillonFrm::CaptureResponseHeaders(const quillon::TResourceHeaders* response) {
  if (response && FResponse) FResponse->Replace(quillon::HeaderLinesOf(response->Headers));
}

void TQuillonFrm::ShowHeadersMsg(const quillon::TMessage&) {
  // Each list is one whole capture; a capture meanwhile swaps in a new list and leaves these.
  auto request = FRequest ? FRequest->Lines() : nullptr;
  auto response = FResponse ? FResponse->Lines() : nullptr;
  if (!SimpleTextViewerFrm) SimpleTextViewerFrm = std::make_unique<TSimpleTextViewerFrm>();
  SimpleTextViewerFrm->SetLines(quillon::HeaderViewerLines(request.get(), response.get()));
  Dialogs().ShowModal(*SimpleTextViewerFrm, *this);
  KeepKeyboardInPage();
}

// ---- Downloads ----

void TQuillonFrm::Chromium1BeforeDownload(quillon::TChromium&, quillon::TBrowser browser,
                                          const std::string& suggestedName,
                                          std::shared_ptr<quillon::TPendingDownload> callback) {
  // Not continued: the engine cancels the download.
  if (!Chromium1.IsSameBrowser(browser) || !callback) return;
  // The dialog runs from the window's queue, after the engine's event has returned.
  RunOnWindowThread([this, name = suggestedName, callback = std::move(callback)] {
    UseSaveDialog([this, name, callback] {
      quillon::PrepareDownloadSave(SaveDialog1, name);
      if (Dialogs().ExecuteSave(SaveDialog1))
        callback->Continue(SaveDialog1.FileName);
      else
        callback->Cancel();
    });
  });
}

void TQuillonFrm::Chromium1DownloadUpdated(quillon::TChromium&, quillon::TBrowser browser,
                                           const quillon::TDownloadItemState& item) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  auto text = quillon::DownloadStatusText(item);
  if (!text) return;
  if (item.Complete || item.Canceled || item.Failed) {
    quillon::SupportLog(item.Failed ? quillon::TLogLevel::Problem : quillon::TLogLevel::Info,
                        item.Failed ? "download-failed" : "download-finished",
                        "download " + *quillon::DownloadStatusText(item, quillon::SourceText));
  }
  ShowStatusText(*text);
}

// ---- Operator menu ----

void TQuillonFrm::Openfile1Click() {
  if (!Dialogs().ExecuteOpen(OpenDialog1)) return;
  Chromium1.LoadURL(quillon::OpenFileUrl(OpenDialog1.FileName));
}

void TQuillonFrm::Print1Click() {
  Chromium1.Print();
}

void TQuillonFrm::PrintinPDF1Click() {
  UseSaveDialog([this] {
    quillon::PreparePdfSave(SaveDialog1);
    if (!Dialogs().ExecuteSave(SaveDialog1) || SaveDialog1.FileName.empty()) return;
    Chromium1.PrintToPDF(SaveDialog1.FileName, Chromium1.DocumentURL(), Chromium1.DocumentURL());
  });
}

// A use that comes while the dialog is open (from the dialog's own loop) waits for the answer
// and then runs from the window's queue, so it never changes the open dialog or its result.
void TQuillonFrm::UseSaveDialog(std::function<void()> use) {
  if (FSaveDialogInUse) {
    FSaveDialogWaiting.push_back(std::move(use));
    return;
  }
  FSaveDialogInUse = true;
  use();
  FSaveDialogInUse = false;
  if (FSaveDialogWaiting.empty()) return;
  auto next = std::move(FSaveDialogWaiting.front());
  FSaveDialogWaiting.pop_front();
  RunOnWindowThread([this, next = std::move(next)]() mutable { UseSaveDialog(std::move(next)); });
}

void TQuillonFrm::Chromium1PdfPrintFinished(quillon::TChromium&, bool result) {
  RunOnWindowThread([this, result] {
    Dialogs().ShowMessage(quillon::PdfResultText(result), quillon::TMessageKind::Plain);
  });
}

void TQuillonFrm::Inczoom1Click() {
  Chromium1.IncZoomStep();
}

void TQuillonFrm::Deczoom1Click() {
  Chromium1.DecZoomStep();
}

void TQuillonFrm::Resetzoom1Click() {
  Chromium1.ResetZoomStep();
}

void TQuillonFrm::Preferences1Click() {
  if (!PreferencesFrm) {
    PreferencesFrm = std::make_unique<TPreferencesFrm>();
    PreferencesFrm->TypeNote = quillon::ProxyTypeSupportNote;
  }
  PreferencesFrm->LoadFrom(Chromium1.ProxyPrefs);
  if (Dialogs().ShowModal(*PreferencesFrm, *this) != quillon::TModalResult::Ok) return;
  try {
    PreferencesFrm->StoreTo(Chromium1.ProxyPrefs);
  } catch (const EConvertError& error) {
    // Nothing was stored and nothing is handed to the engine.
    Dialogs().ShowMessage(quillon::ErrorBoxText(error.what()), quillon::TMessageKind::Error);
    return;
  }
  quillon::SupportLog(quillon::TLogLevel::Info, "proxy-changed",
                      quillon::ProxyLogText(Chromium1.ProxyPrefs));
  Chromium1.UpdatePreferences();
}

void TQuillonFrm::Resolvehost1Click() {
  const std::string& start = Deployment().StartPageUrl;
  // Cancel gives back the default text, which is then resolved.
  const std::string url = Dialogs()
                              .InputQuery(_(quillon::kResolveHostCaption.data()),
                                          _(quillon::kResolveHostPrompt.data()), start)
                              .value_or(start);
  if (!url.empty()) Chromium1.ResolveHost(url);
}

void TQuillonFrm::Chromium1ResolvedHostAvailable(quillon::TChromium&, int result,
                                                 const std::vector<std::string>& addresses) {
  RunOnWindowThread([this, text = quillon::ResolveHostResultText(result, addresses)] {
    Dialogs().ShowMessage(text, quillon::TMessageKind::Plain);
  });
}
