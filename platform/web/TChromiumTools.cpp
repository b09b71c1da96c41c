// The browser component's operator tools: context menu, page texts and frames, preferences,
// snapshot, printing, zoom, host resolution, downloads, proxy and custom header, and the
// main frame's request and response headers.
#include <gtk/gtk.h>

#include "BridgeProtocol.h"
#include "HostResolver.h"
#include "PdfPrinter.h"
#include "PopupBrowser.h"
#include "PreferencesDump.h"
#include "Snapshot.h"
#include "TCefApplication.h"
#include "TChromium.h"

namespace quillon {

namespace {

using bridge::IsMessage;

// The page's texts are read in a script world of the program's own, where page script cannot
// have replaced the functions used.
constexpr const char* kToolsWorld = "quillon-tools";

// outerHTML leaves out the doctype, so it is serialized separately and put in front. A document
// without a root element gives an empty string, because the receiving callback accepts only string
// results.
constexpr const char* kHtmlScript =
    "(() => { const d = document; let s = '';"
    " if (d.doctype) s = new XMLSerializer().serializeToString(d.doctype) + '\\n';"
    " return s + (d.documentElement ? d.documentElement.outerHTML : ''); })()";
constexpr const char* kTextScript =
    "(() => document.documentElement ? document.documentElement.innerText : '')()";

// Travels through the asynchronous script call. Guard holds its own reference to the cancellable,
// so the callback can test it before following the plain Chromium pointer.
struct TTextCall {
  GRef<GCancellable> Guard;
  TChromium* Chromium;
};

}  // namespace

// ---- Set-up per view ----

void TChromium::AttachOperatorTools() {
  FMainFrameResources = std::make_unique<TMainFrameResources>(
      FView,
      [this](const TResourceHeaders& request) {
        const TFrame frame{true};
        if (FEvents) FEvents->Chromium1BeforeResourceLoad(*this, FBrowser, &frame, &request);
      },
      [this](const TResourceHeaders& response) {
        const TFrame frame{true};
        if (FEvents) FEvents->Chromium1ResourceResponse(*this, FBrowser, &frame, &response);
      });
  webkit_web_view_set_zoom_level(FView, FZoom.Level());
  DownloadUnshownResponses(FView);
  // Settings made before the view existed take effect now.
  ApplyProxyIfChanged();
  if (!FDownloadsWatched && GlobalCEFApp) {
    FDownloadsWatched = true;
    TDownloadEvents events;
    events.IsOwnView = [this, guard = FCancellable](WebKitWebView* view) {
      return !Gone(guard) && FBrowser && view == FBrowser;
    };
    events.BeforeDownload = [this, guard = FCancellable](std::shared_ptr<TPendingDownload> download,
                                                         std::string suggestedName) {
      if (Gone(guard) || !FEvents) return;
      WebKitWebView* view = download->View();
      FEvents->Chromium1BeforeDownload(*this, view, suggestedName, std::move(download));
    };
    events.Updated = [this, guard = FCancellable](const TDownloadItemState& item) {
      if (Gone(guard) || !FEvents) return;
      FEvents->Chromium1DownloadUpdated(*this, FBrowser, item);
    };
    WatchDownloads(GlobalCEFApp->Context(), std::move(events));
  }
}

void TChromium::DetachOperatorTools() {
  // With the pointer null, HandlePageMessage drops header reports until the next attach.
  FMainFrameResources.reset();
}

void TChromium::ConnectOperatorSignals(WebKitWebView* view) {
  // Both handlers get this object as a bare pointer, so it has to stay alive as long as the view
  // can emit these signals.
  g_signal_connect(view, "context-menu", G_CALLBACK(ContextMenu), this);
  g_signal_connect(view, "authenticate", G_CALLBACK(Authenticate), this);
}

gboolean TChromium::ContextMenu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer self) {
  auto* chromium = static_cast<TChromium*>(self);
  if (!chromium->FEvents) return FALSE;
  TCefMenuModel model(menu);
  chromium->FEvents->Chromium1BeforeContextMenu(*chromium, view, TFrame{true}, model);
  // An empty menu is not opened at all.
  return model.GetCount() == 0 ? TRUE : FALSE;
}

gboolean TChromium::Authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                 gpointer self) {
  // ProxyPrefs is read at each request, so changed credentials count from the next challenge on.
  // FALSE leaves the request to WebKit's default handling.
  return AnswerProxyAuthentication(request, static_cast<TChromium*>(self)->ProxyPrefs) ? TRUE
                                                                                       : FALSE;
}

// ---- Preferences and the page extension's per-page settings ----

void TChromium::UpdatePreferences() {
  // Web processes started from now on begin with the header; running pages are sent it.
  if (GlobalCEFApp) {
    GlobalCEFApp->CustomHeaderName = ProxyPrefs.CustomHeaderName;
    GlobalCEFApp->CustomHeaderValue = ProxyPrefs.CustomHeaderValue;
  }
  // Without a view only the values for new web processes are stored. AttachOperatorTools applies
  // the proxy later, and PageAnnounced sends the header.
  if (!FBrowser) return;
  ApplyProxyIfChanged();
  SendCustomHeader(FBrowser);
  for (const auto& popup : FPopups) SendCustomHeader(popup->View());
}

void TChromium::ApplyProxyIfChanged() {
  if (!GlobalCEFApp || SameProxyRoute(ProxyPrefs, FAppliedProxy)) return;
  // The settings are remembered only on success, so a failed attempt still differs from
  // FAppliedProxy and is repeated at the next call.
  if (ApplyProxyPreferences(GlobalCEFApp->DataManager(), ProxyPrefs)) FAppliedProxy = ProxyPrefs;
}

// One message carries name and value together, so a page never adds half of a changed pair.
void TChromium::SendCustomHeader(WebKitWebView* view) const {
  if (!view) return;
  // The new variant is floating and the message takes it over, so nothing is released here. An
  // empty name or value is sent as well: it makes the extension stop adding the header.
  GVariant* params =
      g_variant_new(bridge::kSetCustomHeaderType, ProxyPrefs.CustomHeaderName.c_str(),
                    ProxyPrefs.CustomHeaderValue.c_str());
  webkit_web_view_send_message_to_page(view,
                                       webkit_user_message_new(bridge::kMsgSetCustomHeader, params),
                                       nullptr, nullptr, nullptr);
}

void TChromium::PageAnnounced(TBrowser browser) {
  // A view counts only when its "quillon-chromium" data points to this object. Each such view gets
  // the header, but request capture is switched on for the main view alone, since a new page
  // object starts with it off.
  if (!browser || g_object_get_data(G_OBJECT(browser), "quillon-chromium") != this) return;
  SendCustomHeader(browser);
  if (browser == FBrowser)
    webkit_web_view_send_message_to_page(
        browser,
        webkit_user_message_new(bridge::kMsgCaptureRequests,
                                g_variant_new(bridge::kCaptureRequestsType, TRUE)),
        nullptr, nullptr, nullptr);
}

bool TChromium::HandlePageMessage(TBrowser browser, const TProcessMessage& message) {
  // False leaves the message to other handlers. A header report returns true even when it is
  // dropped for its view or its type, so nobody else tries to read it.
  if (!IsMessage(message.Name, bridge::kMsgRequestHeaders)) return false;
  GVariant* params = message.Params.get();
  if (browser != FBrowser || !FMainFrameResources || !params ||
      !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kRequestHeadersType)))
    return true;
  const char* uri = nullptr;
  GVariantIter* rawLines = nullptr;
  // The "&s" strings are borrowed from params and copied into headers below, while the iterator is
  // allocated and must be freed. Order and repeated names are kept.
  g_variant_get(params, "(&sa(ss))", &uri, &rawLines);
  const GOwned<GVariantIter, g_variant_iter_free> lines(rawLines);
  THeaderPairs headers;
  const char* name = nullptr;
  const char* value = nullptr;
  while (g_variant_iter_next(lines.get(), "(&s&s)", &name, &value))
    headers.emplace_back(name, value);
  FMainFrameResources->RequestSent(uri, std::move(headers));
  return true;
}

// ---- Page texts and frames ----

void TChromium::RetrieveScriptResult(const char* script) {
  if (!FBrowser) return;
  auto* call = new TTextCall{FCancellable, this};
  webkit_web_view_evaluate_javascript(
      FBrowser, script, -1, kToolsWorld, nullptr, FCancellable.get(),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TTextCall> call(static_cast<TTextCall*>(data));
        GError* raw = nullptr;
        const auto value = GRef<JSCValue>::Adopt(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
        GErrorPtr error(raw);
        if (error || !value || Gone(call->Guard) || !jsc_value_is_string(value.get())) return;
        // The text as bytes: jsc_value_to_string would stop at a NUL character.
        const GOwned<GBytes, g_bytes_unref> bytes(jsc_value_to_string_as_bytes(value.get()));
        gsize size = 0;
        const auto* bytesData = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        std::string text(bytesData ? bytesData : "", size);
        TChromium* chromium = call->Chromium;
        if (chromium->FEvents) chromium->FEvents->Chromium1TextResultAvailable(*chromium, text);
      },
      call);
}

// Only the empty name, meaning the main frame, is served. With any other name no event follows.
void TChromium::RetrieveHTML(const std::string& frameName) {
  if (frameName.empty()) RetrieveScriptResult(kHtmlScript);
}

void TChromium::RetrieveText(const std::string& frameName) {
  if (frameName.empty()) RetrieveScriptResult(kTextScript);
}

void TChromium::GetFrameIdentifiers(std::function<void(bool, std::vector<int64_t>)> done) {
  if (!FBrowser) return done(false, {});
  SendProcessMessage(bridge::kMsgFrameIds, nullptr, [done](GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE(bridge::kFrameIdsReplyType)))
      return done(false, {});
    std::vector<int64_t> ids;
    gsize count = 0;
    // The array belongs to the reply and count is in elements, not bytes, so the ids are copied
    // out before the reply goes away.
    const auto* raw =
        static_cast<const guint64*>(g_variant_get_fixed_array(reply, &count, sizeof(guint64)));
    for (gsize i = 0; i < count; ++i) ids.push_back(static_cast<int64_t>(raw[i]));
    // Worked out before the move, which might otherwise empty the list first. An empty list
    // reports false here, whereas GetFrameNames reports true for one.
    const bool any = !ids.empty();
    done(any, std::move(ids));
  });
}

void TChromium::GetFrameNames(std::function<void(bool, std::vector<std::string>)> done) {
  if (!FBrowser) return done(false, {});
  SendProcessMessage(bridge::kMsgFrameNames, nullptr, [done](GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE(bridge::kFrameNamesReplyType)))
      return done(false, {});
    std::vector<std::string> names;
    GVariantIter iter;
    g_variant_iter_init(&iter, reply);
    const char* name = nullptr;
    while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
    done(true, std::move(names));
  });
}

// ---- Files: preferences, snapshot, PDF; printing ----

void TChromium::SavePreferences(const std::string& fileName) {
  if (!FBrowser || fileName.empty()) return;
  SavePreferencesDump(FBrowser, ProxyPrefs, fileName, [this, guard = FCancellable](bool written) {
    if (!Gone(guard) && FEvents) FEvents->Chromium1PrefsAvailable(*this, written);
  });
}

void TChromium::TakeSnapshot(const std::string& fileName,
                             std::function<void(bool, std::string)> done) {
  if (!FBrowser) return done(false, {});
  SaveSnapshotAsBmp(FBrowser, fileName,
                    [guard = FCancellable, done](bool taken, std::string error) {
                      // Once this object is gone, done is not called at all.
                      if (!Gone(guard)) done(taken, std::move(error));
                    });
}

void TChromium::Print() {
  if (!FBrowser) return;
  // For a view outside any window GTK returns the topmost widget, which need not be a window. The
  // dialog then opens without a parent.
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(FBrowser));
  PrintWithDialog(FBrowser, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
}

void TChromium::PrintToPDF(const std::string& path, const std::string&, const std::string&) {
  if (!FBrowser) return;
  PrintToPdf(FBrowser, path, [this, guard = FCancellable](bool written) {
    if (!Gone(guard) && FEvents) FEvents->Chromium1PdfPrintFinished(*this, written);
  });
}

// ---- Zoom and host resolution ----

void TChromium::IncZoomStep() {
  // The view is tested first, so the ladder never moves without one. From 100 % a step gives 110 %
  // and level 1.1; at 500 % Inc returns false and the engine is not called.
  if (FBrowser && FZoom.Inc()) webkit_web_view_set_zoom_level(FBrowser, FZoom.Level());
}

void TChromium::DecZoomStep() {
  if (FBrowser && FZoom.Dec()) webkit_web_view_set_zoom_level(FBrowser, FZoom.Level());
}

void TChromium::ResetZoomStep() {
  if (!FBrowser) return;
  FZoom.Reset();
  webkit_web_view_set_zoom_level(FBrowser, FZoom.Level());
}

void TChromium::ResolveHost(const std::string& url) {
  if (!FBrowser || url.empty()) return;
  quillon::ResolveHost(url,
                       [this, guard = FCancellable](int code, std::vector<std::string> addresses) {
                         if (!Gone(guard) && FEvents)
                           FEvents->Chromium1ResolvedHostAvailable(*this, code, addresses);
                       });
}

}  // namespace quillon
