#pragma once
// The browser component: one browser view of the engine (a WebKitWebView) hosted in a
// TCEFWindowParent, with the operations and events the main window works with. Every
// operation does nothing while the view does not exist. Pages may open pop-up views; they
// become separate plain top-level windows whose events reach the same callbacks with their own
// browser, so handlers tell them apart with IsSameBrowser.
//
// All operations and all events run on the window thread (the GTK main thread), where WebKit
// raises its signals.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BridgeInbox.h"
#include "BrowserToolTypes.h"
#include "BrowserTypes.h"
#include "DownloadHandling.h"
#include "GObjectRef.h"
#include "KeyEvents.h"
#include "MainFrameResources.h"
#include "OwnPageTypes.h"
#include "ProxySettings.h"
#include "RuntimeSwitches.h"
#include "SilentPrint.h"
#include "ZoomLadder.h"

namespace quillon {

class TCEFWindowParent;
class TChromium;
class TPopupBrowser;

// Identifies one browser: the component's own view or a pop-up.
using TBrowser = WebKitWebView*;

// The frame an event concerns. WebKit reports addresses for the main frame only.
struct TFrame {
  bool IsMain = true;
};

struct TPoint {
  int X = 0;
  int Y = 0;
};
inline constexpr int kNoInspectCoordinate = -2147483647 - 1;
inline constexpr TPoint NoInspectPoint{kNoInspectCoordinate, kNoInspectCoordinate};

// A named message from a page's web process: its name and its parameter block as received,
// and the message itself, for an answer (ReplyWithChannel).
struct TProcessMessage {
  std::string Name;
  GVariantRef Params;
  GRef<WebKitUserMessage> Source;
};

// What the browser component reports, in one interface: the window implements it with its
// handlers, each event written once here and once as its handler. browser is the view that
// raised the event (the component's own or a pop-up). Every event has an empty default, which
// is what happens without a handler.
class TChromiumEvents {
 public:
  virtual ~TChromiumEvents() = default;

  virtual void Chromium1AfterCreated(TChromium& /*sender*/, TBrowser /*browser*/) {}
  virtual void Chromium1TitleChange(TChromium& /*sender*/, TBrowser /*browser*/,
                                    const std::string& /*title*/) {}
  virtual void Chromium1AddressChange(TChromium& /*sender*/, TBrowser /*browser*/, TFrame /*frame*/,
                                      const std::string& /*url*/) {}
  virtual void Chromium1LoadingStateChange(TChromium& /*sender*/, TBrowser /*browser*/,
                                           bool /*isLoading*/, bool /*canGoBack*/,
                                           bool /*canGoForward*/) {}
  // How far the main frame's load has come by the engine's estimate, 0 to 1.
  virtual void Chromium1LoadProgressChange(TChromium& /*sender*/, TBrowser /*browser*/,
                                           double /*progress*/) {}
  virtual void Chromium1StatusMessage(TChromium& /*sender*/, TBrowser /*browser*/,
                                      const std::string& /*value*/) {}
  // Before the page sees a key. Setting result consumes the key; setting isKeyboardShortcut
  // hands it to Chromium1KeyEvent first (and to the page only if that leaves result false).
  virtual void Chromium1PreKeyEvent(TChromium& /*sender*/, TBrowser /*browser*/,
                                    const TCefKeyEvent* /*event*/, const TKeyMessage* /*osEvent*/,
                                    bool& /*isKeyboardShortcut*/, bool& /*result*/) {}
  virtual void Chromium1KeyEvent(TChromium& /*sender*/, TBrowser /*browser*/,
                                 const TCefKeyEvent* /*event*/, const TKeyMessage* /*osEvent*/,
                                 bool& /*result*/) {}
  virtual void Chromium1FullScreenModeChange(TChromium& /*sender*/, TBrowser /*browser*/,
                                             bool /*fullscreen*/) {}
  virtual void Chromium1RenderProcessTerminated(TChromium& /*sender*/, TBrowser /*browser*/,
                                                TCefTerminationStatus /*status*/) {}
  // The developer tools were closed from within (their own close button), not by
  // CloseDevTools.
  virtual void Chromium1DevToolsClosed(TChromium& /*sender*/) {}
  // A main-frame load of browser failed before the answer arrived (refused, cut off, not
  // resolved, certificate not accepted, but also cancelled or refused by policy). Setting
  // handled keeps the engine's own error page away (the handler showed one of its own).
  virtual void Chromium1LoadFailed(TChromium& /*sender*/, TBrowser /*browser*/,
                                   const TLoadFailure& /*failure*/, bool& /*handled*/) {}
  // A button of the program's own page in the view navigated to a private action address
  // (kOwnPageActionPrefix + action); such navigations are always dropped, and those of any
  // other page are dropped unreported.
  virtual void Chromium1OwnPageAction(TChromium& /*sender*/, const std::string& /*action*/) {}
  // browser's main frame committed to url (never reported for the program's own pages);
  // fetchedWithGet is false for the answer to a form (any method other than GET).
  virtual void Chromium1LoadCommitted(TChromium& /*sender*/, TBrowser /*browser*/,
                                      const std::string& /*url*/, bool /*fetchedWithGet*/) {}
  // A navigation of browser would send a form again (a reload of, or a step back or forward
  // onto, a form's answer). It waits until decide is called: true lets it go, false drops it
  // (as the default does).
  virtual void Chromium1FormResubmission(TChromium& /*sender*/, TBrowser /*browser*/,
                                         std::function<void(bool)> decide) {
    decide(false);
  }
  // The engine is about to open a context menu over browser; a handler may empty model (an
  // empty menu is not opened).
  virtual void Chromium1BeforeContextMenu(TChromium& /*sender*/, TBrowser /*browser*/,
                                          TFrame /*frame*/, TCefMenuModel& /*model*/) {}
  virtual void Chromium1TextResultAvailable(TChromium& /*sender*/, const std::string& /*text*/) {}
  virtual void Chromium1PrefsAvailable(TChromium& /*sender*/, bool /*result*/) {}
  // A request and a response of the view's main frame (see MainFrameResources.h for how they
  // are told from the sub-frames' ones, and for the limits).
  virtual void Chromium1BeforeResourceLoad(TChromium& /*sender*/, TBrowser /*browser*/,
                                           const TFrame* /*frame*/,
                                           const TResourceHeaders* /*request*/) {}
  virtual void Chromium1ResourceResponse(TChromium& /*sender*/, TBrowser /*browser*/,
                                         const TFrame* /*frame*/,
                                         const TResourceHeaders* /*response*/) {}
  // A download of the view wants its target file; continue or cancel callback at any time
  // (dropping it cancels, as the default does). Downloads of other views are cancelled.
  virtual void Chromium1BeforeDownload(TChromium& /*sender*/, TBrowser /*browser*/,
                                       const std::string& /*suggestedName*/,
                                       std::shared_ptr<TPendingDownload> /*callback*/) {}
  virtual void Chromium1DownloadUpdated(TChromium& /*sender*/, TBrowser /*browser*/,
                                        const TDownloadItemState& /*item*/) {}
  virtual void Chromium1PdfPrintFinished(TChromium& /*sender*/, bool /*result*/) {}
  // A page of browser called print(). Setting handled takes the request (the handler prints it
  // itself, PrintSilently); otherwise the engine's print dialog opens, as it does by default.
  virtual void Chromium1PrintRequest(TChromium& /*sender*/, TBrowser /*browser*/,
                                     std::shared_ptr<TPrintRequest> /*request*/,
                                     bool& /*handled*/) {}
  virtual void Chromium1ResolvedHostAvailable(TChromium& /*sender*/, int /*result*/,
                                              const std::vector<std::string>& /*addresses*/) {}
};

class TChromium {
 public:
  TChromium();
  ~TChromium();
  TChromium(const TChromium&) = delete;
  TChromium& operator=(const TChromium&) = delete;

  // Stored preferences, written into the view when it is created.
  TWebRTCIPHandlingPolicy WebRTCIPHandlingPolicy = TWebRTCIPHandlingPolicy::hpDefault;
  TCefState WebRTCMultipleRoutes = TCefState::STATE_DEFAULT;
  TCefState WebRTCNonproxiedUDP = TCefState::STATE_DEFAULT;

  // Asks the runtime for the view inside parent. False (and nothing done) while the runtime
  // is not ready, while a view exists or is being created, or after shutdown. On True the
  // view comes into being shortly after, from the main loop, announced by Chromium1AfterCreated.
  bool CreateBrowser(TCEFWindowParent& parent);
  bool Initialized() const { return FBrowser != nullptr; }
  bool IsSameBrowser(TBrowser browser) const { return FBrowser && browser == FBrowser; }
  TBrowser Browser() const { return FBrowser; }

  void LoadURL(const std::string& url);
  void GoBack();
  void GoForward();
  void Reload();
  void StopLoad();
  // Shows html, a page of the program's own, in the view's main frame in place of
  // forAddress, which could not be loaded: the address box and the history keep forAddress,
  // and reloading or going back to the entry loads forAddress again. The page's document is
  // about:blank (with a query) and an origin of its own (never the service's), so the page
  // bridge stays closed to it. Best called from Chromium1LoadFailed.
  void LoadOwnPage(const std::string& html, const std::string& forAddress);
  // Whether the view's main frame shows such a page (from its commit until the next commit).
  bool OwnPageShown() const { return FOwnPageShown; }
  // Which of them it shows: each LoadOwnPage call gives its page the next number (from 1), so
  // a page shown with a number below OwnPagesAsked() was asked for before the latest. 0 while
  // the view shows none.
  unsigned OwnPageNumber() const { return FOwnPageNumber; }
  unsigned OwnPagesAsked() const { return FOwnPages; }
  // Whether the view shows such a page or is loading one: from LoadOwnPage until the program
  // loads something else (LoadURL, Reload, GoBack, GoForward) or another document commits.
  bool OwnPageWanted() const { return FOwnPageWanted; }
  // How long a load of the view's main frame may wait for the service's answer (from its
  // start until its commit); zero waits as long as the connection lasts. Past it the load is
  // stopped and reported to Chromium1LoadFailed as timed out (G_IO_ERROR_TIMED_OUT), its address
  // and method as they were: WebKit has no such limit of its own.
  std::chrono::seconds ResponseTimeout{0};
  // Whether the view is loading a page (false before the view exists).
  bool IsLoading() const;
  // The address the view's main frame shows ("" before the view exists).
  std::string DocumentURL() const;
  // The address of the document that browser's main frame (the component's view or one of its
  // pop-ups) has committed to: unlike DocumentURL it never names a page that is still on its
  // way. "" before the first commit and for other views.
  std::string CommittedURL(TBrowser browser) const;
  // A number of that document, new at each commit of any view (never 0, never given again),
  // or 0 before the first commit, for other views and once the view's web process has ended
  // (its document is gone).
  std::uint64_t CommittedDocument(TBrowser browser) const;

  // Opens the developer tools docked in parent, unless they are open already. WebKit cannot
  // inspect an element by position, so point only tells whether to inspect (see NoInspectPoint)
  // and the tools open on the document.
  void ShowDevTools(TPoint point, TCEFWindowParent& parent);
  void CloseDevTools(TCEFWindowParent& parent);
  bool DevToolsOpen() const { return FDevToolsOpen; }

  // Runs script in the main frame. done (optional) receives whether it ran without error and
  // the result as text, or the error message.
  void ExecuteJavaScript(const std::string& code,
                         std::function<void(bool ok, const std::string& result)> done = {});
  // Sends a named message to the page's web process; reply (optional) gets the answer's
  // parameters, or null when the page did not answer.
  void SendProcessMessage(const std::string& name, GVariant* params,
                          std::function<void(GVariant* reply)> reply = {});

  // Events go to events (nullptr: none), until it is set again; see TChromiumEvents.
  void SetEvents(TChromiumEvents* events) { FEvents = events; }
  // The page bridge's messages of every view, and each view's commits, go straight to inbox
  // (nullptr: none; a page's hello is then answered with no channel), until it is set again.
  void SetBridgeInbox(TBridgeInbox* inbox) { FBridgeInbox = inbox; }

  // Called by the runtime when it shuts down: the view, its tools and pop-ups go away, and
  // every later operation does nothing.
  void RuntimeShutDown();

  // For pop-ups: connects the component's event signals to a view.
  void ConnectView(WebKitWebView* view);
  void PopupClosed(TPopupBrowser* popup);

 private:
  static gboolean FinishCreation(gpointer self);
  void DestroyView();
  static void EndPage(WebKitWebView* view);
  WebKitWebInspector* Inspector() const;
  void OpenInspector(WebKitWebInspector* inspector);
  void HostInspector(WebKitWebInspector* inspector);

  static void TitleChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void UriChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void LoadingChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self);
  static void ProgressChanged(WebKitWebView* view, GParamSpec*, gpointer self);
  static void HistoryChanged(WebKitBackForwardList* list, WebKitBackForwardListItem*, gpointer,
                             gpointer view);
  static void MouseTargetChanged(WebKitWebView* view, WebKitHitTestResult* hit, guint,
                                 gpointer self);
  static gboolean KeyEvent(WebKitWebView* view, GdkEventKey* event, gpointer self);
  static gboolean EnterFullScreen(WebKitWebView* view, gpointer self);
  static gboolean LeaveFullScreen(WebKitWebView* view, gpointer self);
  static gboolean UserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static gboolean PrintRequested(WebKitWebView* view, WebKitPrintOperation* operation,
                                 gpointer self);
  static gboolean LoadFailed(WebKitWebView* view, WebKitLoadEvent event, const char* uri,
                             GError* error, gpointer self);
  // Drops navigations to private action addresses, handing those of the own page on.
  bool CatchOwnPageAction(WebKitWebView* view, WebKitPolicyDecision* decision);
  static void ProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                gpointer self);
  static GtkWidget* CreatePopup(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean InspectorAttach(WebKitWebInspector* inspector, gpointer self);
  static gboolean InspectorDetach(WebKitWebInspector* inspector, gpointer self);
  static gboolean InspectorOpenWindow(WebKitWebInspector* inspector, gpointer self);
  static void InspectorClosed(WebKitWebInspector* inspector, gpointer self);
  void RaiseLoadingState(WebKitWebView* view);
  // The response timeout of the main view's load under way.
  void WatchResponse(WebKitLoadEvent event);
  static gboolean ResponseTimedOut(gpointer self);
  guint FResponseWatch = 0;
  void SetCommittedURL(WebKitWebView* view, const char* uri);
  void SetCommittedDocument(WebKitWebView* view, std::uint64_t number);

  WebKitWebView* FView = nullptr;  // created, owned by its host panel
  TBrowser FBrowser = nullptr;     // set once the creation is finished
  guint FCreationSource = 0;
  bool FShutDown = false;
  // Each own page's document has an address of its own, FOwnPagePrefix and a number: random per
  // component, known to no page, so a commit is the program's own page exactly when its
  // document has that address, whatever commits of earlier loads arrive in between.
  std::string FOwnPagePrefix;
  unsigned FOwnPages = 0;
  bool FOwnPageShown = false;
  unsigned FOwnPageNumber = 0;
  bool FOwnPageWanted = false;
  bool FProcessEnded = false;  // its web process ended since a page not ours committed
  // The program stopped the view's load itself (its cancellation is no outage); until the next
  // load starts.
  bool FStopAsked = false;
  // Loads the program asked the view for, and how many it had asked for when the view's latest
  // load started: a failure reported after a later ask is of a load that ask replaced.
  unsigned FLoadsAsked = 0;
  unsigned FAskedAtStart = 0;
  unsigned FLoadStarts = 0;  // loads of the view started, the page's own navigations too
  // The view's last failure a handler showed, and the address a dropped load was loaded again
  // for; both until a page not ours commits.
  TLoadFailure FLastFailure;
  std::string FDropLoadedAgain;
  std::string FOwnPageAddress;  // what an own page loaded as a document of its own stands for
  TCEFWindowParent* FParent = nullptr;
  TCEFWindowParent* FDevToolsParent = nullptr;
  bool FDevToolsOpen = false;
  bool FDevToolsClosing = false;  // the engine has not confirmed the last close yet
  bool FDevToolsHosted = false;   // the tools' view is in the panel
  bool FInspectorConnected = false;
  GRef<WebKitSettings> FSettings;
  std::vector<std::unique_ptr<TPopupBrowser>> FPopups;
  // The one guard against late answers of the engine. Every asynchronous call made for the
  // view gets it (the engine's own calls as their cancellable, the others keep a reference and
  // check it before they touch the component), and DestroyView cancels it: the view going,
  // with the component's destruction or the runtime's shutdown, ends every answer still on
  // its way. A component has one view in its life, so the guard is never renewed.
  GRef<GCancellable> FCancellable;
  TChromiumEvents* FEvents = nullptr;
  TBridgeInbox* FBridgeInbox = nullptr;
  static bool Gone(const GRef<GCancellable>& guard) {
    return g_cancellable_is_cancelled(guard.get());
  }

  // ---- Operator tools (TChromiumTools.cpp) ----
 public:
  // Proxy and custom request header for the run. UpdatePreferences hands them to the engine:
  // the proxy to the network session every view shares, the header to the pages of the view
  // and its pop-ups (each page adds it to every request it sends). Without a view the values
  // wait and are handed over when the view is created.
  TProxyPreferences ProxyPrefs;
  void UpdatePreferences();
  // The main frame's HTML (its document as markup) or its visible text, handed to
  // Chromium1TextResultAvailable. Frame names other than "" (the main frame) are not supported.
  void RetrieveHTML(const std::string& frameName = "");
  void RetrieveText(const std::string& frameName = "");
  // The frames of the view's page, the main frame first: identifiers or names (window.name).
  // The page extension answers; done gets false (and nothing) without a view or an answer.
  void GetFrameIdentifiers(std::function<void(bool ok, std::vector<int64_t> ids)> done);
  void GetFrameNames(std::function<void(bool ok, std::vector<std::string> names)> done);
  // Writes every preference of the view and its session as text into fileName; then
  // Chromium1PrefsAvailable. Ignored without a view or with an empty name.
  void SavePreferences(const std::string& fileName);
  // Saves a bitmap of the view, exactly its size, as a BMP file. done gets whether the view
  // could be copied and, when the file could not be written, the reason.
  void TakeSnapshot(const std::string& fileName,
                    std::function<void(bool taken, std::string error)> done);
  // The engine's print dialog for the page.
  void Print();
  // Renders the page into a PDF file with the default page setup; then Chromium1PdfPrintFinished.
  // title and url are accepted for the header and footer, which the engine does not print.
  void PrintToPDF(const std::string& path, const std::string& title, const std::string& url);
  void IncZoomStep();
  void DecZoomStep();
  void ResetZoomStep();
  int ZoomPercent() const { return FZoom.Percent(); }
  // Resolves the URL's host; then Chromium1ResolvedHostAvailable. Ignored for an empty URL.
  void ResolveHost(const std::string& url);

 private:
  // A page of browser (the view or a pop-up) announced the page extension: it gets the
  // per-page settings again (custom header; request reports for the view's own pages).
  void PageAnnounced(TBrowser browser);
  // Takes the page messages the component handles itself (request reports of the view's
  // pages); false for any other message.
  bool HandlePageMessage(TBrowser browser, const TProcessMessage& message);
  // Hands a message of the page bridge's kinds to the bridge inbox and answers the page
  // (TChromiumBridge.cpp); false for any other message. result: the page will be answered.
  bool HandleBridgeMessage(TBrowser browser, const TProcessMessage& message, bool& result);
  void AttachOperatorTools();
  void DetachOperatorTools();
  // Hands ProxyPrefs to the network session unless it already routes that way.
  void ApplyProxyIfChanged();
  void ConnectOperatorSignals(WebKitWebView* view);
  void SendCustomHeader(WebKitWebView* view) const;
  void RetrieveScriptResult(const char* script);
  static gboolean ContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                              WebKitHitTestResult*, gpointer self);
  static gboolean Authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request,
                               gpointer self);

  TZoomLadder FZoom;
  // The proxy route the network session has: the runtime starts it without a proxy.
  TProxyPreferences FAppliedProxy;
  std::unique_ptr<TMainFrameResources> FMainFrameResources;
  bool FDownloadsWatched = false;
};

}  // namespace quillon
