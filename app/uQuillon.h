#pragma once
// The main window: the browser view filling the window, the navigation bar (hidden until a page
// leaves full screen), the status bar, the developer-tools panel with its splitter, the
// operator menu and the customer's screen. It shows the terminal (TTerminal), which owns the
// terminal's state, forwards the engine's events to it and keeps the two header lists for its
// whole life.
//
// Window thread only, except PostMessage, RunOnWindowThread and ShowStatusText; the threads:
// HACKING.md, "Threads of the UI process".
#include <gtkmm/builder.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AddressHistory.h"
#include "CustomerScreen.h"
#include "HeaderCapture.h"
#include "SessionBusActions.h"
#include "TCEFWindowParent.h"
#include "TChromium.h"
#include "TDialogs.h"
#include "TMessageQueue.h"
#include "TProgressLine.h"
#include "TSplitter.h"
#include "TStatusBar.h"
#include "TTimer.h"
#include "Terminal.h"
#include "TerminalWindow.h"
#include "WindowMessages.h"
#include "WorkAreaFill.h"
#include "uPreferences.h"
#include "uSimpleTextViewer.h"

enum class TWindowState { wsNormal, wsMaximized };

class TQuillonFrm : public Gtk::Window,
                    private quillon::TChromiumEvents,
                    private quillon::TTerminalWindow {
 public:
  // Builds the window from its layout description to show terminal, which must outlive it;
  // the creation handler runs here. The window is not shown yet.
  static std::unique_ptr<TQuillonFrm> Create(quillon::TTerminal& terminal);
  TQuillonFrm(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>& builder,
              quillon::TTerminal& terminal);
  // Runs the destroy handler, then the components go.
  ~TQuillonFrm() override;

  // Runs when the operator closes the window (the program ends its main loop there).
  std::function<void()> OnClose;
  // A close request (close box, signal, session end): open dialogs are answered as cancelled
  // and later ones at once, then OnClose.
  void RequestClose();
  // Every modal dialog goes through this; returns the dialogs it replaces (tests install their
  // own).
  std::unique_ptr<quillon::TDialogs> SetDialogs(std::unique_ptr<quillon::TDialogs> dialogs);
  // Posts a private message; any thread. Handlers run in posting order on the window thread.
  void PostMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

  // The window's operations that other units use.
  int DLLshowComi() const { return FTerminal.DLLshowComi(); }
  // Panel 1 of the status bar. From the window thread the text shows at once; from any other
  // thread it is handed over and shown in call order.
  void ShowStatusText(const std::string& aText) override;
  // Shows and lists an address in the address box; loads the address box's text.
  void SetAddressText(const std::string& url);
  void GoBtnClick();

  // The handlers below are the window's own wiring's; window tests reach them through
  // TQuillonFrmParts (tests/e2e/WindowParts.h).
 private:
  // ---- Customer display (the terminal's) ----
  bool OpenCustomerDisplay() { return FTerminal.OpenCustomerDisplay(); }
  void CloseCustomerDisplay() { FTerminal.CloseCustomerDisplay(); }

  // ---- Window life ----
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void Timer1Timer();
  bool PurgeFolder(const std::string& path);
  // Runs task on the window thread after everything posted before it; any thread.
  void RunOnWindowThread(std::function<void()> task);
  quillon::TDialogs& Dialogs() const { return *FDialogs; }
  const quillon::TDeployment& Deployment() const { return FTerminal.Deployment(); }
  TWindowState WindowState() const { return FWindowState; }
  bool DevToolsPanelOpen() const;
  std::vector<std::string> AddressList() const;

  // ---- Browser view ----
  void Chromium1AfterCreated(quillon::TChromium& sender, quillon::TBrowser browser) override;
  void Chromium1TitleChange(quillon::TChromium& sender, quillon::TBrowser browser,
                            const std::string& title) override;
  void BrowserCreatedMsg(const quillon::TMessage& msg);
  void Chromium1RenderProcessTerminated(quillon::TChromium& sender, quillon::TBrowser browser,
                                        quillon::TCefTerminationStatus status) override;
  // Recovery (uQuillonRecovery.cpp): a crashed page, what the main frame committed, outages
  // and the program's own pages, as the terminal decides them, and the operator's question
  // before a navigation sends a form again.
  void Chromium1LoadCommitted(quillon::TChromium& sender, quillon::TBrowser browser,
                              const std::string& url, bool fetchedWithGet) override;
  void Chromium1FormResubmission(quillon::TChromium& sender, quillon::TBrowser browser,
                                 std::function<void(bool)> decide) override;
  void Chromium1LoadFailed(quillon::TChromium& sender, quillon::TBrowser browser,
                           const quillon::TLoadFailure& failure, bool& handled) override;
  void Chromium1OwnPageAction(quillon::TChromium& sender, const std::string& action) override;

  // ---- Navigation and status bar ----
  void BackBtnClick();
  void ForwardBtnClick();
  void ReloadBtnClick();
  void StopBtnClick();
  void Chromium1AddressChange(quillon::TChromium& sender, quillon::TBrowser browser,
                              quillon::TFrame frame, const std::string& url) override;
  void Chromium1LoadingStateChange(quillon::TChromium& sender, quillon::TBrowser browser,
                                   bool isLoading, bool canGoBack, bool canGoForward) override;
  void Chromium1StatusMessage(quillon::TChromium& sender, quillon::TBrowser browser,
                              const std::string& value) override;
  void Chromium1LoadProgressChange(quillon::TChromium& sender, quillon::TBrowser browser,
                                   double progress) override;

  // ---- Keyboard, developer tools, full screen, operator menu ----
  void ApplicationEvents1Message(const quillon::TKeyMessage& msg, bool& handled);
  void Chromium1PreKeyEvent(quillon::TChromium& sender, quillon::TBrowser browser,
                            const quillon::TCefKeyEvent* event, const quillon::TKeyMessage* osEvent,
                            bool& isKeyboardShortcut, bool& result) override;
  void Chromium1KeyEvent(quillon::TChromium& sender, quillon::TBrowser browser,
                         const quillon::TCefKeyEvent* event, const quillon::TKeyMessage* osEvent,
                         bool& result) override;
  void Chromium1FullScreenModeChange(quillon::TChromium& sender, quillon::TBrowser browser,
                                     bool fullscreen) override;
  // Hands the keyboard to the page's view unless the operator put it in another control.
  void KeepKeyboardInPage();
  // Hands the keyboard to the page whenever the operator menu or an item's dialog closes.
  void KeepKeyboardAfterMenu();
  void CheckDevToolsKeyDown(quillon::TKeyMessage msg, bool& handled);
  void CheckDevToolsKeyUp(quillon::TKeyMessage msg, bool& handled);
  void ShowDevToolsMsg(const quillon::TMessage& msg);
  void HideDevToolsMsg(const quillon::TMessage& msg);
  void OpenDevToolsPanelAt(quillon::TPoint point);
  void OpenDevToolsPanel();
  void CloseDevToolsPanel();
  void ConfigBtnClick();
  void PopupMenu1Popup();
  void DevTools1Click();
  // The tools closed themselves: the panel closes too.
  void Chromium1DevToolsClosed(quillon::TChromium& sender) override;

  // ---- Operator tools (menu items and page-command messages) ----
  void Openfile1Click();
  void Print1Click();
  void PrintinPDF1Click();
  void Inczoom1Click();
  void Deczoom1Click();
  void Resetzoom1Click();
  void Preferences1Click();
  void Resolvehost1Click();
  // The rest of the operator tools (uQuillonOperatorTools.cpp): the browser component's events,
  // the page-command messages, the header lists' capture, the two dialog windows and the
  // session-bus actions.
  void Chromium1BeforeContextMenu(quillon::TChromium& sender, quillon::TBrowser browser,
                                  quillon::TFrame frame, quillon::TCefMenuModel& model) override;
  void Chromium1TextResultAvailable(quillon::TChromium& sender, const std::string& text) override;
  void Chromium1PrefsAvailable(quillon::TChromium& sender, bool result) override;
  void Chromium1BeforeResourceLoad(quillon::TChromium& sender, quillon::TBrowser browser,
                                   const quillon::TFrame* frame,
                                   const quillon::TResourceHeaders* request) override;
  void Chromium1ResourceResponse(quillon::TChromium& sender, quillon::TBrowser browser,
                                 const quillon::TFrame* frame,
                                 const quillon::TResourceHeaders* response) override;
  void CaptureRequestHeaders(const quillon::TResourceHeaders* request);
  void CaptureResponseHeaders(const quillon::TResourceHeaders* response);
  void Chromium1BeforeDownload(quillon::TChromium& sender, quillon::TBrowser browser,
                               const std::string& suggestedName,
                               std::shared_ptr<quillon::TPendingDownload> callback) override;
  void Chromium1DownloadUpdated(quillon::TChromium& sender, quillon::TBrowser browser,
                                const quillon::TDownloadItemState& item) override;
  void Chromium1PdfPrintFinished(quillon::TChromium& sender, bool result) override;
  void Chromium1ResolvedHostAvailable(quillon::TChromium& sender, int result,
                                      const std::vector<std::string>& addresses) override;
  void CopyHtmlMsg(const quillon::TMessage& msg);
  void CopyTextMsg(const quillon::TMessage& msg);
  void CopyFrameIdsMsg(const quillon::TMessage& msg);
  void CopyFrameNamesMsg(const quillon::TMessage& msg);
  void SavePreferencesMsg(const quillon::TMessage& msg);
  void TakeSnapshotMsg(const quillon::TMessage& msg);
  void ShowHeadersMsg(const quillon::TMessage& msg);

  // Window tests reach the components, fields and handlers through TQuillonFrmParts
  // (tests/e2e/WindowParts.h).
  friend struct TQuillonFrmParts;

  // ---- Components (from the layout description) ----
  Gtk::EventBox* Splitter1 = nullptr;
  Gtk::Box* NavControlPnl = nullptr;
  Gtk::Fixed* NavButtonPnl = nullptr;
  Gtk::Button* BackBtn = nullptr;
  Gtk::Button* ForwardBtn = nullptr;
  Gtk::Button* ReloadBtn = nullptr;
  Gtk::Button* StopBtn = nullptr;
  Gtk::Box* URLEditPnl = nullptr;
  Gtk::ComboBoxText* URLCbx = nullptr;
  // What URLCbx lists, bounded to the recent addresses.
  quillon::TAddressHistory FAddressHistory;
  Gtk::Fixed* ConfigPnl = nullptr;
  Gtk::Button* GoBtn = nullptr;
  Gtk::Button* ConfigBtn = nullptr;
  std::unique_ptr<quillon::TCEFWindowParent> CEFWindowParent1;
  std::unique_ptr<quillon::TCEFWindowParent> DevTools;
  std::unique_ptr<quillon::TStatusBar> StatusBar1;
  // The load progress line over the top of the view.
  std::unique_ptr<quillon::TProgressLine> ProgressLine1;
  quillon::TChromium Chromium1;
  Gtk::Menu* PopupMenu1 = nullptr;
  Gtk::MenuItem* DevTools1 = nullptr;
  Gtk::MenuItem* Openfile1 = nullptr;
  Gtk::MenuItem* Print1 = nullptr;
  Gtk::MenuItem* PrintinPDF1 = nullptr;
  Gtk::MenuItem* Zoom1 = nullptr;
  Gtk::MenuItem* Inczoom1 = nullptr;
  Gtk::MenuItem* Deczoom1 = nullptr;
  Gtk::MenuItem* Resetzoom1 = nullptr;
  Gtk::MenuItem* Preferences1 = nullptr;
  Gtk::MenuItem* Resolvehost1 = nullptr;
  quillon::TFileDialog SaveDialog1;
  quillon::TFileDialog OpenDialog1;
  quillon::TTimer Timer1;

  // ---- Fields ----
  std::unique_ptr<quillon::THeaderCapture> FResponse;
  std::unique_ptr<quillon::THeaderCapture> FRequest;

  // The preferences dialog and the header viewer, built when first shown, then hidden and
  // reused.
  std::unique_ptr<TPreferencesFrm> PreferencesFrm;
  std::unique_ptr<TSimpleTextViewerFrm> SimpleTextViewerFrm;
  std::unique_ptr<quillon::TSessionBusActions> FBusActions;
  // The page-command messages exported on the session bus (null before the window is built).
  const quillon::TSessionBusActions* BusActions() const { return FBusActions.get(); }

  void ConnectComponents();
  // Connects (or, with false, disconnects) every event of the browser component to its
  // handler (uQuillonEvents.cpp).
  void WireChromium(bool connect);
  void RegisterWindowMessages();
  // The page-command messages of the operator tools.
  void RegisterOperatorMessages();
  // The same commands for support tools on the session bus (once the start page is asked for).
  void OfferPageCommandsOnBus();
  bool WindowKeyEvent(GdkEventKey* event);
  bool WindowStateEvent(GdkEventWindowState* event);
  void SetWindowState(TWindowState state);
  int OuterWidth() const;

  Glib::RefPtr<Gtk::Builder> FBuilder;
  quillon::TTerminal& FTerminal;
  quillon::TMessageQueue FMessages;
  std::unique_ptr<quillon::TDialogs> FDialogs;
  std::unique_ptr<quillon::TSplitter> FSplitter;
  // The one save dialog serves one use at a time; later uses wait here in order.
  void UseSaveDialog(std::function<void()> use);
  bool FSaveDialogInUse = false;
  std::deque<std::function<void()>> FSaveDialogWaiting;
  TWindowState FWindowState = TWindowState::wsNormal;
  TWindowState FStateBeforeFullScreen = TWindowState::wsMaximized;  // restored on leaving it
  // Maximised where no window manager runs: the window covers its monitor itself.
  quillon::TWorkAreaFill FWorkAreaFill{*this};
  bool FShown = false;
  bool FDestroyed = false;
  // Status texts handed over from other threads and not shown yet.
  std::atomic<int> FPendingStatusTexts{0};

  // ---- Printing (uQuillonPrinting.cpp) ----
  // The deployment's queue checked and the terminal's printing set up (at creation).
  void StartPrinting();
  void Chromium1PrintRequest(quillon::TChromium& sender, quillon::TBrowser browser,
                             std::shared_ptr<quillon::TPrintRequest> request,
                             bool& handled) override;
  void PrintJobEnded(const quillon::TPrintOutcome& outcome);
  // Held weakly by each job under way: one that ends after the window went tells no one.
  std::shared_ptr<int> FPrintGuard = std::make_shared<int>(0);

  // ---- What the terminal needs of its window (uQuillonTerminal.cpp) ----
  void Post(std::function<void()> task) override { RunOnWindowThread(std::move(task)); }
  quillon::TViewKey MainView() const override;
  std::string MainViewCommittedUri() const override;
  std::string MainViewDocumentUri() const override;
  bool MainViewLoading() const override;
  bool OwnPageWanted() const override;
  void LoadAddress(const std::string& address) override;
  void ReloadPage() override;
  void ShowOwnPage(const std::string& html, const std::string& standsFor) override;
  void RunLoginScript(std::string script, std::function<void()> finished) override;
  bool HasCustomerScreen() const override { return FCustomerScreen != nullptr; }
  void ShowCustomerView(const quillon::TCustomerView& view) override;
  std::string CustomerScreenProblem() const override {
    return FCustomerScreen ? FCustomerScreen->Problem() : std::string();
  }
  void ShowPlainMessage(const std::string& text) override;
  // The terminal's page bridge with its customer screen, started when the window is first
  // shown and stopped when it is destroyed.
  void StartBridge();
  void StopBridge();
  // The customer screen's picture, read once (CustomerPicture.h); null when there is none or
  // it is refused, which is a deployment problem, logged at once and shown with the others.
  quillon::GRef<GdkPixbuf> ReadCustomerScreenPicture();
  // The customer's screen on a second monitor (null without [CustomerScreen] Monitor, or while
  // the bridge is not running).
  std::unique_ptr<quillon::TCustomerScreen> FCustomerScreen;
};
