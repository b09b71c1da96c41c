#pragma once
// The main window: the browser view filling the window, the navigation bar (hidden until a page
// leaves full screen), the status bar, the developer-tools panel with its splitter, and the
// operator menu. The window owns the settings accessor, the customer display and the two
// header lists for its whole life.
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
#include "CrashRecovery.h"
#include "CustomerDisplay.h"
#include "CustomerScreen.h"
#include "Deployment.h"
#include "FormSafeRecovery.h"
#include "HeaderCapture.h"
#include "Metrics.h"
#include "OfflineRetry.h"
#include "PageBridge.h"
#include "SessionBusActions.h"
#include "TCEFWindowParent.h"
#include "TChromium.h"
#include "TDialogs.h"
#include "TMessageQueue.h"
#include "TProgressLine.h"
#include "TSplitter.h"
#include "TStatusBar.h"
#include "TTimer.h"
#include "TerminalStatus.h"
#include "WindowMessages.h"
#include "WorkAreaFill.h"
#include "uIniprocess.h"
#include "uPreferences.h"
#include "uSimpleTextViewer.h"

enum class TWindowState { wsNormal, wsMaximized };

class TQuillonFrm : public Gtk::Window, private quillon::TChromiumEvents {
 public:
  // Builds the window from its layout description for the program in programFolder; the
  // creation handler runs here. The window is not shown yet.
  static std::unique_ptr<TQuillonFrm> Create(const std::filesystem::path& programFolder,
                                             const quillon::TDeployment& deployment);
  TQuillonFrm(BaseObjectType* object, const Glib::RefPtr<Gtk::Builder>& builder,
              const std::filesystem::path& programFolder, const quillon::TDeployment& deployment);
  // Runs the destroy handler, then the components go.
  ~TQuillonFrm() override;

  // ---- Seams for other units and for tests ----
  // Posts a private message; any thread. Handlers run in posting order on the window thread.
  void PostMessage(unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
  // Runs task on the window thread after everything posted before it; any thread.
  void RunOnWindowThread(std::function<void()> task);
  // Every modal dialog goes through this; tests install their own.
  quillon::TDialogs& Dialogs() const { return *FDialogs; }
  // Returns the dialogs it replaces.
  std::unique_ptr<quillon::TDialogs> SetDialogs(std::unique_ptr<quillon::TDialogs> dialogs);
  // Runs when the operator closes the window (the program ends its main loop there).
  std::function<void()> OnClose;
  // A close request (close box, signal, session end): open dialogs are answered as cancelled
  // and later ones at once, then OnClose.
  void RequestClose();
  const std::filesystem::path& ProgramFolder() const { return FProgramFolder; }
  const quillon::TDeployment& Deployment() const { return FDeployment; }
  TWindowState WindowState() const { return FWindowState; }
  bool DevToolsPanelOpen() const;
  std::vector<std::string> AddressList() const;

  int DLLshowComi() const { return FCustomerDisplay.DLLshowComi(); }
  // Panel 1 of the status bar. From the window thread the text shows at once; from any other
  // thread it is handed over and shown in call order.
  void ShowStatusText(const std::string& aText);
  // Shows and lists an address in the address box; loads the address box's text.
  void SetAddressText(const std::string& url);
  void GoBtnClick();
  // The page-command messages exported on the session bus (null before the window is built).
  const quillon::TSessionBusActions* BusActions() const { return FBusActions.get(); }

  // The handlers below are the window's own wiring's; window tests reach them through
  // TQuillonFrmParts (tests/e2e/WindowParts.h).
 private:
  // ---- Customer display ----
  bool OpenCustomerDisplay();
  // A display this account may not open, in the status bar: after the deployment's problems.
  void ReportDisplayProblem();
  void CloseCustomerDisplay();

  // ---- Window life ----
  void FormCreate();
  void FormShow();
  void FormDestroy();
  void Timer1Timer();
  bool PurgeFolder(const std::string& path);

  // ---- Browser view ----
  void Chromium1AfterCreated(quillon::TChromium& sender, quillon::TBrowser browser) override;
  void Chromium1TitleChange(quillon::TChromium& sender, quillon::TBrowser browser,
                            const std::string& title) override;
  void BrowserCreatedMsg(const quillon::TMessage& msg);
  void Chromium1RenderProcessTerminated(quillon::TChromium& sender, quillon::TBrowser browser,
                                        quillon::TCefTerminationStatus status) override;
  // Form safety (uQuillonForms.cpp): what the main frame committed, and the operator's
  // question before a navigation sends a form again.
  void Chromium1LoadCommitted(quillon::TChromium& sender, quillon::TBrowser browser,
                              const std::string& url, bool fetchedWithGet) override;
  void Chromium1FormResubmission(quillon::TChromium& sender, quillon::TBrowser browser,
                                 std::function<void(bool)> decide) override;
  // Outages (uQuillonOffline.cpp): the main view shows a page of the program's own while the
  // service cannot be reached or the page keeps stopping, and tries again by itself.
  void Chromium1LoadFailed(quillon::TChromium& sender, quillon::TBrowser browser,
                           const quillon::TLoadFailure& failure, bool& handled) override;
  void Chromium1OwnPageAction(quillon::TChromium& sender, const std::string& action) override;
  // The bridge dispatcher (the page bridge fills it in).
  void Chromium1ProcessMessageReceived(quillon::TChromium& sender, quillon::TBrowser browser,
                                       quillon::TCefProcessId sourceProcess,
                                       const quillon::TProcessMessage& message,
                                       bool& result) override;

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
  std::unique_ptr<TIniprocess> FIni;
  // The customer display on its serial port (the display unit holds the port).
  quillon::TCustomerDisplay FCustomerDisplay;

  // The preferences dialog and the header viewer, built when first shown, then hidden and
  // reused.
  std::unique_ptr<TPreferencesFrm> PreferencesFrm;
  std::unique_ptr<TSimpleTextViewerFrm> SimpleTextViewerFrm;
  std::unique_ptr<quillon::TSessionBusActions> FBusActions;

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
  std::filesystem::path FProgramFolder;
  quillon::TDeployment FDeployment;
  quillon::TMessageQueue FMessages;
  std::unique_ptr<quillon::TDialogs> FDialogs;
  std::unique_ptr<quillon::TSplitter> FSplitter;
  quillon::TCrashRecovery FCrashRecovery;
  quillon::TFormSafeRecovery FFormSafeRecovery;
  quillon::TOfflineRetry FOffline;
  sigc::connection FOfflineTicker;
  void ShowOutage(const quillon::TOutage& outage);
  bool OfflineTick();
  void TryAgain(const std::string& address);
  // A page (loaded) committed in the main view: an outage shown is over.
  void OutageOver(const std::string& loaded);
  // Crash recovery gave up: the page that stopped is replaced by the program's own.
  void ShowStoppedPage();
  // Where a form's failure or a stopped page goes back to: fetched with GET, never a form.
  std::string SafeAddress() const;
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

  // ---- Monitoring (uQuillonMonitoring.cpp) ----
 public:
  // The figures of the metrics file as of now; up false for the file written at exit.
  quillon::TMetricsSnapshot MetricsSnapshot(bool up = true) const;
  // What `quillon --status` shows, as of now.
  quillon::TTerminalStatus TerminalStatus() const;

 private:
  // Writes the metrics file now and every kMetricsInterval while the deployment names a folder.
  void StartMonitoring();
  // The last metrics file, at exit: quillon_up 0.
  void StopMonitoring();
  void WriteMetrics(bool up);
  // A main-view load failed for a network reason; the service answers again.
  void CountLoadFailure(quillon::TLoadFailureReason reason, const std::string& address);
  // The seconds the outage that ends lasted (0 when none was counted).
  double CountServiceReached();
  static constexpr unsigned kMetricsIntervalSeconds = 30;
  sigc::connection FMetricsTicker;
  const std::chrono::system_clock::time_point FStartedAt = std::chrono::system_clock::now();
  std::int64_t FCrashRecoveries = 0;
  std::map<std::string, std::int64_t> FLoadFailures;
  // While the service cannot be reached: since when. FOfflineBefore: earlier outages.
  std::optional<std::chrono::steady_clock::time_point> FOfflineSince;
  std::chrono::steady_clock::duration FOfflineBefore{};
  // For the status's figures of today: when each crash was recovered, and the outages.
  using TWallTime = std::chrono::system_clock::time_point;
  std::vector<TWallTime> FCrashTimes;
  std::vector<std::pair<TWallTime, TWallTime>> FOfflineSpans;
  std::optional<TWallTime> FOfflineSinceWall;
  std::string FLastFailureKind;
  std::string FLastFailureOrigin;
  TWallTime FLastFailureAt;
  // A failed write is logged once until a write succeeds again.
  bool FMetricsFailing = false;

  // ---- Page bridge (uQuillonBridge.cpp) ----
 public:
  // Hands the main view's login operations to the bridge thread as if its page had sent them.
  void FillLoginForm();
  void StoreLoginFromJson(const std::string& json);
  void StoreLoginWithPasswordFromJson(const std::string& json);
  // Run on the window thread each time a page of a view (browser: the main view or a pop-up)
  // announces the page extension: each new document, so after a crash and reload too (the
  // browser component hands the extension its per-page settings again itself).
  std::vector<std::function<void(quillon::TBrowser browser)>> OnBridgeHello;
  // What the page bridge has seen (all zero before the window is first shown).
  quillon::TPageBridge::TCounts BridgeCounts() const {
    return FBridge ? FBridge->Counts() : quillon::TPageBridge::TCounts{};
  }
  // How many views have a bridge channel open.
  std::size_t BridgeChannelCount() const { return FBridge ? FBridge->ChannelCount() : 0; }
  // The page bridge (null before the window is first shown).
  const quillon::TPageBridge* Bridge() const { return FBridge.get(); }
  // The customer's screen on a second monitor (null without [CustomerScreen] Monitor, or while
  // the bridge is not running).
  quillon::TCustomerScreen* CustomerScreen() { return FCustomerScreen.get(); }

 private:
  void StartBridge();
  void StopBridge();
  // The deployment's problems, once, in the status bar.
  void ReportDeploymentProblems();
  // The customer screen's picture, read once (CustomerPicture.h); null when there is none or
  // it is refused, which is a deployment problem, logged at once and shown with the others.
  quillon::GRef<GdkPixbuf> ReadCustomerScreenPicture();
  // browser's main frame committed to uri.
  void Chromium1CommittedURLChange(quillon::TChromium& sender, quillon::TBrowser browser,
                                   const std::string& committed) override;
  // The main view finished loading: when its page is at an allowed origin and its web process
  // has not said hello, a moment later the bridge's silence is reported.
  void CheckBridgeHello();
  bool FDeploymentProblemsShown = false;
  sigc::connection FHelloCheck;
  // Shows what the bridge hands it; goes after the bridge has stopped.
  std::unique_ptr<quillon::TCustomerScreen> FCustomerScreen;
  // Last member: the bridge's threads stop before the settings and the display go.
  std::unique_ptr<quillon::TPageBridge> FBridge;
};
