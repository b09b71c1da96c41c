#include "TChromium.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "BridgeProtocol.h"
#include "PopupBrowser.h"
#include "ProcessMessage.h"
#include "TCEFWindowParent.h"
#include "TCefApplication.h"

namespace quillon {

namespace {

constexpr const char* kStatusKey = "quillon-status-text";
constexpr const char* kCommittedKey = "quillon-committed-uri";
constexpr const char* kDocumentKey = "quillon-committed-document";
// The HTTP method of the main frame's latest navigation request that was let through.
constexpr const char* kPendingMethodKey = "quillon-pending-method";

struct TScriptCall {
  GRef<GCancellable> Guard;
  std::function<void(bool, const std::string&)> Done;
};

struct TMessageCall {
  GRef<GCancellable> Guard;
  std::function<void(GVariant*)> Reply;
};

// Runs task on the main loop once the engine's signal being handled has returned.
void RunWhenIdle(std::function<void()> task) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// "about:blank?own-<16 random hex digits>-": the start of this component's own pages' addresses.
// A query, not a fragment: the engine would take a page whose address differs from the shown
// one's only in its fragment for a scroll within the page shown, and load nothing.
std::string OwnPagePrefix() {
  char digits[17];
  g_snprintf(digits, sizeof digits, "%08x%08x", g_random_int(), g_random_int());
  return std::string("about:blank?own-") + digits + "-";
}

}  // namespace

TChromium::TChromium()
    : FOwnPagePrefix(OwnPagePrefix()),
      FCancellable(GRef<GCancellable>::Adopt(g_cancellable_new())) {}

TChromium::~TChromium() {
  DestroyView();
  if (GlobalCEFApp) GlobalCEFApp->RemoveBrowser(this);
}

bool TChromium::CreateBrowser(TCEFWindowParent& parent) {
  if (FShutDown || FView || !GlobalCEFApp || !GlobalCEFApp->GlobalContextInitialized())
    return false;
  FSettings = GlobalCEFApp->NewBrowserSettings();
  ApplyWebRtcPreferences(FSettings.get(), WebRTCIPHandlingPolicy, WebRTCMultipleRoutes,
                         WebRTCNonproxiedUDP);
  FView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", GlobalCEFApp->Context(),
                                       "settings", FSettings.get(), nullptr));
  FParent = &parent;
  GlobalCEFApp->AddBrowser(this);
  ConnectView(FView);
  AttachOperatorTools();
  g_signal_connect(FView, "create", G_CALLBACK(CreatePopup), this);
  parent.Host(GTK_WIDGET(FView));
  // The runtime announces the view from its own loop, after CreateBrowser has returned: first
  // thing in the loop's next round, before the window is laid out and drawn, so the start page
  // (and with it the web process) is asked for without waiting for the first paint.
  FCreationSource = g_idle_add_full(G_PRIORITY_HIGH, &TChromium::FinishCreation, this, nullptr);
  return true;
}

gboolean TChromium::FinishCreation(gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  chromium->FCreationSource = 0;
  chromium->FBrowser = chromium->FView;
  if (chromium->FEvents) chromium->FEvents->Chromium1AfterCreated(*chromium, chromium->FBrowser);
  return G_SOURCE_REMOVE;
}

void TChromium::ConnectView(WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(TitleChanged), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(UriChanged), this);
  g_signal_connect(view, "notify::is-loading", G_CALLBACK(LoadingChanged), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(LoadChanged), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(DecidePolicy), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(LoadFailed), this);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(ProgressChanged), this);
  g_signal_connect(webkit_web_view_get_back_forward_list(view), "changed",
                   G_CALLBACK(HistoryChanged), view);
  g_signal_connect(view, "mouse-target-changed", G_CALLBACK(MouseTargetChanged), this);
  g_signal_connect(view, "key-press-event", G_CALLBACK(KeyEvent), this);
  g_signal_connect(view, "key-release-event", G_CALLBACK(KeyEvent), this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(EnterFullScreen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(LeaveFullScreen), this);
  g_signal_connect(view, "user-message-received", G_CALLBACK(UserMessage), this);
  g_signal_connect(view, "print", G_CALLBACK(PrintRequested), this);
  ConnectOperatorSignals(view);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(ProcessTerminated), this);
  g_object_set_data(G_OBJECT(view), "quillon-chromium", this);
}

void TChromium::DestroyView() {
  g_cancellable_cancel(FCancellable.get());
  if (FCreationSource) g_source_remove(std::exchange(FCreationSource, 0));
  FPopups.clear();
  if (!FView) {
    FParent = nullptr;
    return;
  }
  WebKitWebView* view = std::exchange(FView, nullptr);
  FBrowser = nullptr;
  if (FResponseWatch) g_source_remove(std::exchange(FResponseWatch, 0));
  FOwnPageShown = false;
  FOwnPageNumber = 0;
  FOwnPageWanted = false;
  FProcessEnded = false;
  FLastFailure = TLoadFailure{};
  FDevToolsOpen = false;
  FDevToolsHosted = false;
  FDevToolsClosing = false;
  FInspectorConnected = false;
  if (WebKitWebInspector* inspector = webkit_web_view_get_inspector(view))
    g_signal_handlers_disconnect_by_data(inspector, this);
  g_signal_handlers_disconnect_by_data(view, this);
  DetachOperatorTools();
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_back_forward_list(view), view);
  if (FDevToolsParent) {
    while (FDevToolsParent->FirstChild()) FDevToolsParent->DetachFirstChild();
    FDevToolsParent = nullptr;
  }
  EndPage(view);
  gtk_widget_destroy(GTK_WIDGET(view));
  FParent = nullptr;
}

namespace {

// Runs the main loop until done holds, at most two seconds.
void RunUntil(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

}  // namespace

// Before a view goes, its developer tools close and its web process ends, each confirmed by
// the engine: WebKit can otherwise deliver a page's last messages to parts of the view that
// are gone (seen after a page had been full screen, and after the tools had been open).
void TChromium::EndPage(WebKitWebView* view) {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (inspector && webkit_web_inspector_get_web_view(inspector)) {
    bool closed = false;
    const gulong handler = g_signal_connect_swapped(
        inspector, "closed", G_CALLBACK(+[](bool* flag) { *flag = true; }), &closed);
    webkit_web_inspector_close(inspector);
    RunUntil([&] { return closed; });
    g_signal_handler_disconnect(inspector, handler);
  }
  bool ended = false;
  const gulong handler = g_signal_connect_swapped(
      view, "web-process-terminated", G_CALLBACK(+[](bool* flag) { *flag = true; }), &ended);
  webkit_web_view_terminate_web_process(view);
  RunUntil([&] { return ended; });
  g_signal_handler_disconnect(view, handler);
}

void TChromium::RuntimeShutDown() {
  FShutDown = true;
  DestroyView();
}

void TChromium::LoadURL(const std::string& url) {
  FOwnPageWanted = false;
  if (!FBrowser) return;
  ++FLoadsAsked;
  webkit_web_view_load_uri(FBrowser, url.c_str());
}

void TChromium::GoBack() {
  FOwnPageWanted = false;
  if (!FBrowser || !webkit_web_view_can_go_back(FBrowser)) return;
  ++FLoadsAsked;
  webkit_web_view_go_back(FBrowser);
}

void TChromium::GoForward() {
  FOwnPageWanted = false;
  if (!FBrowser || !webkit_web_view_can_go_forward(FBrowser)) return;
  ++FLoadsAsked;
  webkit_web_view_go_forward(FBrowser);
}

void TChromium::Reload() {
  FOwnPageWanted = false;
  if (!FBrowser) return;
  ++FLoadsAsked;
  webkit_web_view_reload(FBrowser);
}

void TChromium::StopLoad() {
  FStopAsked = FBrowser != nullptr;
  if (FBrowser) webkit_web_view_stop_loading(FBrowser);
}

void TChromium::LoadOwnPage(const std::string& html, const std::string& forAddress) {
  if (!FBrowser) return;
  // The base address names the document: about:blank with a query, an opaque origin.
  FOwnPageWanted = true;
  ++FLoadsAsked;
  const std::string document = FOwnPagePrefix + std::to_string(++FOwnPages);
  // Once the view's web process has ended, the engine may take no alternate page for it (one
  // shown for a failed load can leave it waiting for that load's end) until a page of the
  // service commits: the page is loaded as a document of its own, its address shown as
  // forAddress.
  if (FProcessEnded) {
    FOwnPageAddress = forAddress;
    // After the engine's signal has returned (a failed load reported now is still ending),
    // and only while this is still the page wanted.
    GRef<GCancellable> guard = FCancellable;
    const unsigned number = FOwnPages;
    RunWhenIdle([this, guard, number, html, document] {
      if (Gone(guard) || !FBrowser || !FOwnPageWanted || number != FOwnPages) return;
      webkit_web_view_load_html(FBrowser, html.c_str(), document.c_str());
    });
    return;
  }
  webkit_web_view_load_alternate_html(FBrowser, html.c_str(), forAddress.c_str(), document.c_str());
}

std::string TChromium::DocumentURL() const {
  const char* uri = FBrowser ? webkit_web_view_get_uri(FBrowser) : nullptr;
  return uri ? uri : "";
}

std::string TChromium::CommittedURL(TBrowser browser) const {
  if (!browser || g_object_get_data(G_OBJECT(browser), "quillon-chromium") != this) return "";
  const auto* uri = static_cast<const char*>(g_object_get_data(G_OBJECT(browser), kCommittedKey));
  return uri ? uri : "";
}

std::uint64_t TChromium::CommittedDocument(TBrowser browser) const {
  if (!browser || g_object_get_data(G_OBJECT(browser), "quillon-chromium") != this) return 0;
  const auto* number =
      static_cast<const std::uint64_t*>(g_object_get_data(G_OBJECT(browser), kDocumentKey));
  return number ? *number : 0;
}

WebKitWebInspector* TChromium::Inspector() const {
  return FBrowser ? webkit_web_view_get_inspector(FBrowser) : nullptr;
}

void TChromium::ShowDevTools(TPoint, TCEFWindowParent& parent) {
  WebKitWebInspector* inspector = Inspector();
  if (!inspector || FDevToolsOpen) return;
  FDevToolsOpen = true;
  FDevToolsParent = &parent;
  if (!FInspectorConnected) {
    g_signal_connect(inspector, "attach", G_CALLBACK(InspectorAttach), this);
    g_signal_connect(inspector, "detach", G_CALLBACK(InspectorDetach), this);
    g_signal_connect(inspector, "open-window", G_CALLBACK(InspectorOpenWindow), this);
    g_signal_connect(inspector, "closed", G_CALLBACK(InspectorClosed), this);
    FInspectorConnected = true;
  }
  // The engine finishes closing the previous tools first; opening them again meanwhile would
  // lose the new tools to the old close.
  if (FDevToolsClosing) return;
  OpenInspector(inspector);
}

void TChromium::OpenInspector(WebKitWebInspector* inspector) {
  webkit_web_inspector_show(inspector);
  // Tools the engine still holds attached from before are docked at once; new ones arrive
  // through "attach".
  if (webkit_web_inspector_is_attached(inspector)) HostInspector(inspector);
}

void TChromium::HostInspector(WebKitWebInspector* inspector) {
  auto* tools = GTK_WIDGET(webkit_web_inspector_get_web_view(inspector));
  if (!tools || !FDevToolsOpen || !FDevToolsParent) return;
  GtkWidget* old = gtk_widget_get_parent(tools);
  if (old == GTK_WIDGET(FDevToolsParent->Panel().gobj())) return;
  if (old) gtk_container_remove(GTK_CONTAINER(old), tools);
  FDevToolsParent->Host(tools);
  FDevToolsHosted = true;
}

// The tools are always docked in the panel, never inside the view or in a window of their own.
gboolean TChromium::InspectorAttach(WebKitWebInspector* inspector, gpointer self) {
  static_cast<TChromium*>(self)->HostInspector(inspector);
  return TRUE;
}

gboolean TChromium::InspectorDetach(WebKitWebInspector*, gpointer) {
  return TRUE;
}

gboolean TChromium::InspectorOpenWindow(WebKitWebInspector* inspector, gpointer) {
  webkit_web_inspector_attach(inspector);
  return TRUE;
}

void TChromium::InspectorClosed(WebKitWebInspector* inspector, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (chromium->FDevToolsClosing) {
    // The close asked for by CloseDevTools; a show requested meanwhile opens them again.
    chromium->FDevToolsClosing = false;
    if (chromium->FDevToolsOpen) chromium->OpenInspector(inspector);
    return;
  }
  // Closed from within the tools (their own close button). The engine also reports closes of
  // tools that never showed; those change nothing.
  if (!chromium->FDevToolsOpen || !chromium->FDevToolsHosted) return;
  chromium->FDevToolsOpen = false;
  chromium->FDevToolsHosted = false;
  chromium->FDevToolsParent = nullptr;
  if (chromium->FEvents) chromium->FEvents->Chromium1DevToolsClosed(*chromium);
}

void TChromium::CloseDevTools(TCEFWindowParent& parent) {
  WebKitWebInspector* inspector = Inspector();
  if (!inspector) return;
  // Kept alive until the engine has been asked to close them.
  const GRef<GtkWidget> tools = GRef<GtkWidget>::Retain(parent.FirstChild());
  parent.DetachFirstChild();
  FDevToolsOpen = false;
  FDevToolsHosted = false;
  FDevToolsParent = nullptr;
  if (webkit_web_inspector_get_web_view(inspector)) {
    FDevToolsClosing = true;
    webkit_web_inspector_close(inspector);
  }
}

bool TChromium::IsLoading() const {
  return FBrowser && webkit_web_view_is_loading(FBrowser);
}

void TChromium::ExecuteJavaScript(const std::string& code,
                                  std::function<void(bool, const std::string&)> done) {
  if (!FBrowser) return;
  auto* call = new TScriptCall{FCancellable, std::move(done)};
  webkit_web_view_evaluate_javascript(
      FBrowser, code.c_str(), static_cast<gssize>(code.size()), nullptr, nullptr,
      FCancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TScriptCall> call(static_cast<TScriptCall*>(data));
        GError* raw = nullptr;
        const auto value = GRef<JSCValue>::Adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (Gone(call->Guard) || !call->Done) return;
        if (error) {
          call->Done(false, error->message);
          return;
        }
        GCharPtr text(value ? jsc_value_to_string(value.get()) : nullptr);
        call->Done(true, text ? text.get() : "");
      },
      call);
}

void TChromium::SendProcessMessage(const std::string& name, GVariant* params,
                                   std::function<void(GVariant*)> reply) {
  if (!FBrowser) {
    GVariantRef dropped(params);
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(name.c_str(), params);
  if (!reply) {
    webkit_web_view_send_message_to_page(FBrowser, message, nullptr, nullptr, nullptr);
    return;
  }
  auto* call = new TMessageCall{FCancellable, std::move(reply)};
  webkit_web_view_send_message_to_page(
      FBrowser, message, FCancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TMessageCall> call(static_cast<TMessageCall*>(data));
        GError* raw = nullptr;
        const auto answer = GRef<WebKitUserMessage>::Adopt(
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (Gone(call->Guard)) return;
        call->Reply(answer ? webkit_user_message_get_parameters(answer.get()) : nullptr);
      },
      call);
}

void TChromium::TitleChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  const char* title = webkit_web_view_get_title(view);
  if (chromium->FEvents)
    chromium->FEvents->Chromium1TitleChange(*chromium, view, title ? title : "");
}

void TChromium::UriChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && g_str_has_prefix(uri, chromium->FOwnPagePrefix.c_str()))
    uri = chromium->FOwnPageAddress.c_str();
  if (uri && chromium->FEvents)
    chromium->FEvents->Chromium1AddressChange(*chromium, view, TFrame{}, uri);
}

void TChromium::RaiseLoadingState(WebKitWebView* view) {
  if (!FEvents) return;
  FEvents->Chromium1LoadingStateChange(*this, view, webkit_web_view_is_loading(view),
                                       webkit_web_view_can_go_back(view),
                                       webkit_web_view_can_go_forward(view));
}

void TChromium::LoadingChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  static_cast<TChromium*>(self)->RaiseLoadingState(view);
}

void TChromium::ProgressChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (chromium->FEvents)
    chromium->FEvents->Chromium1LoadProgressChange(
        *chromium, view, webkit_web_view_get_estimated_load_progress(view));
}

// At the commit the view's address is the document's own (redirects done); it changes again
// only with the next load or a navigation inside the same document. The program's own page is
// the exception: the view reports the address it stands in for, while its document is
// about:blank, so it is recorded as about:blank and nothing takes it for a page of that address.
void TChromium::LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (view == chromium->FView) chromium->WatchResponse(event);
  if (view == chromium->FView && event == WEBKIT_LOAD_STARTED) {
    chromium->FStopAsked = false;
    chromium->FAskedAtStart = chromium->FLoadsAsked;
    ++chromium->FLoadStarts;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (view == chromium->FView) {
    WebKitWebResource* main = webkit_web_view_get_main_resource(view);
    const char* document = main ? webkit_web_resource_get_uri(main) : nullptr;
    chromium->FOwnPageShown =
        document && g_str_has_prefix(document, chromium->FOwnPagePrefix.c_str());
    chromium->FOwnPageNumber = chromium->FOwnPageShown
                                   ? static_cast<unsigned>(g_ascii_strtoull(
                                         document + chromium->FOwnPagePrefix.size(), nullptr, 10))
                                   : 0;
    chromium->FOwnPageWanted = chromium->FOwnPageShown;
    if (!chromium->FOwnPageShown) {
      chromium->FProcessEnded = false;
      chromium->FLastFailure = TLoadFailure{};
      chromium->FDropLoadedAgain.clear();
    }
    if (chromium->FOwnPageShown) {
      chromium->SetCommittedURL(view, "about:blank");
      return;
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  chromium->SetCommittedURL(view, uri ? uri : "");
  const auto* method =
      static_cast<const char*>(g_object_get_data(G_OBJECT(view), kPendingMethodKey));
  const bool get = !method || g_ascii_strcasecmp(method, "GET") == 0;
  if (chromium->FEvents)
    chromium->FEvents->Chromium1LoadCommitted(*chromium, view, uri ? uri : "", get);
}

// A load starts the clock; its commit (the answer has come) or its end stops it. A redirect
// does not restart it: the service's answer is still awaited.
void TChromium::WatchResponse(WebKitLoadEvent event) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) {
    if (FResponseWatch) g_source_remove(std::exchange(FResponseWatch, 0));
    return;
  }
  if (event == WEBKIT_LOAD_REDIRECTED && FResponseWatch) return;
  if (FResponseWatch) g_source_remove(std::exchange(FResponseWatch, 0));
  if (ResponseTimeout.count() <= 0) return;
  FResponseWatch = g_timeout_add_seconds(static_cast<guint>(ResponseTimeout.count()),
                                         &TChromium::ResponseTimedOut, this);
}

gboolean TChromium::ResponseTimedOut(gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  chromium->FResponseWatch = 0;
  WebKitWebView* view = chromium->FView;
  if (!view) return G_SOURCE_REMOVE;
  TLoadFailure failure;
  // A load the page started (a link, a form) shows in the view's address only once it
  // commits; its main resource names it from the start.
  WebKitWebResource* main = webkit_web_view_get_main_resource(view);
  const char* uri = main ? webkit_web_resource_get_uri(main) : webkit_web_view_get_uri(view);
  failure.Address = uri ? uri : "";
  failure.Domain = g_quark_to_string(G_IO_ERROR);
  failure.Code = G_IO_ERROR_TIMED_OUT;
  failure.Message = "no answer within " + std::to_string(chromium->ResponseTimeout.count()) + " s";
  failure.LogDetail = failure.Message;
  const auto* method =
      static_cast<const char*>(g_object_get_data(G_OBJECT(view), kPendingMethodKey));
  failure.WithGet = !method || g_ascii_strcasecmp(method, "GET") == 0;
  // Stopped first: the engine reports the load as cancelled, which is no network failure, and
  // the handler's own page takes the view's place.
  chromium->FStopAsked = true;
  webkit_web_view_stop_loading(view);
  bool handled = false;
  if (chromium->FEvents) chromium->FEvents->Chromium1LoadFailed(*chromium, view, failure, handled);
  return G_SOURCE_REMOVE;
}

void TChromium::SetCommittedURL(WebKitWebView* view, const char* uri) {
  static std::uint64_t lastDocument = 0;
  g_object_set_data_full(G_OBJECT(view), kCommittedKey, g_strdup(uri), g_free);
  SetCommittedDocument(view, ++lastDocument);
}

void TChromium::SetCommittedDocument(WebKitWebView* view, std::uint64_t number) {
  g_object_set_data_full(G_OBJECT(view), kDocumentKey, g_memdup2(&number, sizeof number), g_free);
  if (FBridgeInbox) FBridgeInbox->DocumentCommitted(reinterpret_cast<TViewKey>(view), number);
}

// Main-frame navigations: each one's method is noted for its commit, and one that would send a
// form again waits for the handler's answer.
gboolean TChromium::DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
      type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (chromium->CatchOwnPageAction(view, decision)) return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* method =
      webkit_uri_request_get_http_method(webkit_navigation_action_get_request(action));
  const bool get = !method || g_ascii_strcasecmp(method, "GET") == 0;
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  const bool resubmits = kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED ||
                         (!get && (kind == WEBKIT_NAVIGATION_TYPE_RELOAD ||
                                   kind == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD));
  const std::string noted = method ? method : "GET";
  if (!resubmits) {
    g_object_set_data_full(G_OBJECT(view), kPendingMethodKey, g_strdup(noted.c_str()), g_free);
    return FALSE;
  }
  if (!chromium->FEvents) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Held until decided; dropped undecided (the window gone), the navigation is dropped too.
  struct TPending {
    GRef<WebKitPolicyDecision> Decision;
    GRef<WebKitWebView> View;
    std::string Method;
    bool Decided = false;
    ~TPending() {
      if (!Decided) webkit_policy_decision_ignore(Decision.get());
    }
  };
  auto pending = std::make_shared<TPending>();
  pending->Decision = GRef<WebKitPolicyDecision>::Retain(decision);
  pending->View = GRef<WebKitWebView>::Retain(view);
  pending->Method = noted;
  chromium->FEvents->Chromium1FormResubmission(*chromium, view, [pending](bool go) {
    if (pending->Decided) return;
    pending->Decided = true;
    if (go) {
      g_object_set_data_full(G_OBJECT(pending->View.get()), kPendingMethodKey,
                             g_strdup(pending->Method.c_str()), g_free);
      webkit_policy_decision_use(pending->Decision.get());
    } else {
      webkit_policy_decision_ignore(pending->Decision.get());
    }
  });
  return TRUE;
}

bool TChromium::CatchOwnPageAction(WebKitWebView* view, WebKitPolicyDecision* decision) {
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !g_str_has_prefix(uri, kOwnPageActionPrefix)) return false;
  std::string name = uri + std::string(kOwnPageActionPrefix).size();
  name = name.substr(0, name.find_first_of("?#"));
  webkit_policy_decision_ignore(decision);
  // Only the program's own page in the view speaks for the program; the answer runs after
  // the engine's signal has returned.
  if (view == FBrowser && FOwnPageShown && FEvents) {
    GRef<GCancellable> guard = FCancellable;
    RunWhenIdle([this, guard, name] {
      if (!Gone(guard) && FEvents) FEvents->Chromium1OwnPageAction(*this, name);
    });
  }
  return true;
}

gboolean TChromium::LoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error,
                               gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (!chromium->FEvents || !error) return FALSE;
  const bool main = view == chromium->FView;
  // A stop the program asked for (the operator's Stop, an answer's time-out) is no outage.
  const bool stopped = main && std::exchange(chromium->FStopAsked, false);
  // The program asked for another load after this one started (an address, a reload, its own
  // page): that load takes the view, and neither the handler's page nor the engine's own error
  // page may replace it.
  if (main && chromium->FLoadsAsked != chromium->FAskedAtStart) return TRUE;
  TLoadFailure failure;
  failure.Address = uri ? uri : "";
  failure.Domain = g_quark_to_string(error->domain);
  failure.Code = error->code;
  failure.Message = error->message ? error->message : "";
  const auto* method =
      static_cast<const char*>(g_object_get_data(G_OBJECT(view), kPendingMethodKey));
  failure.WithGet = !method || g_ascii_strcasecmp(method, "GET") == 0;
  bool handled = false;
  chromium->FEvents->Chromium1LoadFailed(*chromium, view, failure, handled);
  if (main && handled) chromium->FLastFailure = failure;
  if (handled || stopped || !main || !g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
    return handled ? TRUE : FALSE;
  // The network layer dropped the load with no other load taking its place (seen under load
  // for a certificate it refused, when the engine's early connection to the host had failed):
  // the engine would show the bare error as a page of that address, taken for the service's.
  // Once the engine's signal has returned, unless a load has started or been asked for
  // meanwhile, it is taken as the last failure of that address again, loaded once more when
  // there is none (a GET only), and else reported as broken off.
  GRef<GCancellable> guard = chromium->FCancellable;
  const unsigned asked = chromium->FLoadsAsked;
  const unsigned starts = chromium->FLoadStarts;
  RunWhenIdle([chromium, guard, failure, asked, starts]() mutable {
    if (Gone(guard) || !chromium->FView || webkit_web_view_is_loading(chromium->FView) ||
        !chromium->FEvents || asked != chromium->FLoadsAsked || starts != chromium->FLoadStarts)
      return;
    if (!chromium->FLastFailure.Address.empty() &&
        chromium->FLastFailure.Address == failure.Address) {
      failure.Domain = chromium->FLastFailure.Domain;
      failure.Code = chromium->FLastFailure.Code;
      failure.LogDetail = "the load was dropped before any answer; taken for its last failure";
    } else if (failure.WithGet && chromium->FDropLoadedAgain != failure.Address) {
      chromium->FDropLoadedAgain = failure.Address;
      ++chromium->FLoadsAsked;
      webkit_web_view_load_uri(chromium->FView, failure.Address.c_str());
      return;
    } else {
      failure.Domain = g_quark_to_string(G_IO_ERROR);
      failure.Code = G_IO_ERROR_CONNECTION_CLOSED;
      failure.LogDetail = "the load was dropped before any answer";
    }
    bool shown = false;
    chromium->FEvents->Chromium1LoadFailed(*chromium, chromium->FView, failure, shown);
    if (shown) chromium->FLastFailure = failure;
  });
  return TRUE;
}

// History changes without a load (same-document navigation) change what back and forward
// can do.
void TChromium::HistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer view) {
  auto* chromium = static_cast<TChromium*>(g_object_get_data(G_OBJECT(view), "quillon-chromium"));
  if (chromium && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)))
    chromium->RaiseLoadingState(WEBKIT_WEB_VIEW(view));
}

// The status text is the address of the link under the mouse, empty when it leaves the link.
void TChromium::MouseTargetChanged(WebKitWebView* view, WebKitHitTestResult* hit, guint,
                                   gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  const char* link =
      webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : "";
  std::string text = link ? link : "";
  auto* last = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kStatusKey));
  if (text == (last ? last : "")) return;
  g_object_set_data_full(G_OBJECT(view), kStatusKey, g_strdup(text.c_str()), g_free);
  if (chromium->FEvents) chromium->FEvents->Chromium1StatusMessage(*chromium, view, text);
}

gboolean TChromium::KeyEvent(WebKitWebView* view, GdkEventKey* event, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  const TCefKeyEvent key = ToCefKeyEvent(*event);
  const TKeyMessage native = ToKeyMessage(*event);
  bool shortcut = false;
  bool handled = false;
  if (chromium->FEvents)
    chromium->FEvents->Chromium1PreKeyEvent(*chromium, view, &key, &native, shortcut, handled);
  if (handled) return TRUE;
  // Shortcuts are offered to the window before the page, and the page gets them only if the
  // window leaves them.
  if (shortcut && chromium->FEvents)
    chromium->FEvents->Chromium1KeyEvent(*chromium, view, &key, &native, handled);
  return handled ? TRUE : FALSE;
}

// The handlers change the window's frame; the engine's default then makes the top-level window
// full screen (or normal again), so the page covers the whole screen as a frameless maximised
// window does on other systems.
gboolean TChromium::EnterFullScreen(WebKitWebView* view, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (chromium->FEvents) chromium->FEvents->Chromium1FullScreenModeChange(*chromium, view, true);
  return FALSE;
}

gboolean TChromium::LeaveFullScreen(WebKitWebView* view, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (chromium->FEvents) chromium->FEvents->Chromium1FullScreenModeChange(*chromium, view, false);
  return FALSE;
}

gboolean TChromium::PrintRequested(WebKitWebView* view, WebKitPrintOperation* operation,
                                   gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  bool handled = false;
  if (chromium->FEvents && !Gone(chromium->FCancellable)) {
    auto request = std::make_shared<TPrintRequest>(view, operation);
    chromium->FEvents->Chromium1PrintRequest(*chromium, view, std::move(request), handled);
  }
  return handled;
}

gboolean TChromium::UserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  TProcessMessage received = ToProcessMessage(message);
  // The request reports of its own pages the component takes itself.
  if (chromium->HandlePageMessage(view, received)) return TRUE;
  // The page bridge's messages go to its inbox; others are not answered.
  bool result = false;
  return chromium->HandleBridgeMessage(view, received, result) && result ? TRUE : FALSE;
}

void TChromium::ProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                  gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  // The document died with its process: nothing may be bound to it any more.
  chromium->SetCommittedDocument(view, 0);
  if (view == chromium->FView) chromium->FProcessEnded = true;
  if (!chromium->FEvents) return;
  TCefTerminationStatus status = TCefTerminationStatus::TS_PROCESS_CRASHED;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT)
    status = TCefTerminationStatus::TS_PROCESS_OOM;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API)
    status = TCefTerminationStatus::TS_PROCESS_WAS_KILLED;
  chromium->FEvents->Chromium1RenderProcessTerminated(*chromium, view, status);
}

GtkWidget* TChromium::CreatePopup(WebKitWebView* view, WebKitNavigationAction*, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (chromium->FShutDown) return nullptr;
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "settings",
                                             webkit_web_view_get_settings(view), nullptr));
  chromium->ConnectView(popup);
  g_signal_connect(popup, "create", G_CALLBACK(CreatePopup), chromium);
  chromium->FPopups.push_back(std::make_unique<TPopupBrowser>(*chromium, popup));
  return GTK_WIDGET(popup);
}

void TChromium::PopupClosed(TPopupBrowser* popup) {
  auto it = std::find_if(FPopups.begin(), FPopups.end(),
                         [popup](const auto& p) { return p.get() == popup; });
  if (it != FPopups.end()) FPopups.erase(it);
}

}  // namespace quillon
