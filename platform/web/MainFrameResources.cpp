/*
 * Joins two independent streams by address: the load signals of the view, which carry headers but
 * no frame, and the names posted by the injected script, which tell the frame but carry no
 * headers. A name reports the request at once; its response follows immediately if the load has
 * finished, otherwise when it does. Whichever side comes first is parked, in FResponses or
 * FAwaitingResponse, until the other arrives. The stores of headers and waiting names are bounded,
 * so loads that never find their partner do not pile up.
 */
#include "MainFrameResources.h"

#include "GObjectRef.h"

namespace quillon {

namespace {

// Bounds each TRecent and also the set of names awaiting a response.
constexpr std::size_t kRemembered = 256;
constexpr const char* kRequestKey = "quillon-request-key";

// Runs in the top frame only, in its own script world, before the page's scripts. Entries of
// frames (the documents of iframe and frame elements) belong to those frames.
constexpr const char* kNamingScript = R"JS((() => {
  const handler = window.webkit.messageHandlers.quillonMainFrameLoad;
  const name = (list) => {
    for (const entry of list.getEntries())
      if (entry.initiatorType !== 'iframe' && entry.initiatorType !== 'frame')
        handler.postMessage(String(entry.name));
  };
  for (const type of ['navigation', 'resource'])
    new PerformanceObserver(name).observe({type, buffered: true});
})();)JS";

}  // namespace

THeaderPairs HeaderPairsOf(SoupMessageHeaders* headers) {
  THeaderPairs pairs;
  if (!headers) return pairs;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value))
    pairs.emplace_back(name ? name : "", value ? value : "");
  return pairs;
}

const char* const TMainFrameResources::kWorldName = "quillon-tools";
const char* const TMainFrameResources::kHandlerName = "quillonMainFrameLoad";

// Putting a known key replaces its value but keeps its age, so each key stands in FOrder once. A
// 257th distinct key pushes out the oldest.
void TMainFrameResources::TRecent::Put(const std::string& key, TResourceHeaders value) {
  if (FItems.find(key) == FItems.end()) {
    FOrder.push_back(key);
    if (FOrder.size() > kRemembered) {
      FItems.erase(FOrder.front());
      FOrder.pop_front();
    }
  }
  FItems[key] = std::move(value);
}

// The pointer leads into the map and dies when the key is erased or pushed out; copy the value
// before changing the store.
const TResourceHeaders* TMainFrameResources::TRecent::Find(const std::string& key) const {
  auto it = FItems.find(key);
  return it == FItems.end() ? nullptr : &it->second;
}

void TMainFrameResources::TRecent::Erase(const std::string& key) {
  // The key must leave FOrder as well; a leftover there would later push out a newer value stored
  // under the same key.
  if (FItems.erase(key)) std::erase(FOrder, key);
}

std::string TMainFrameResources::Key(const std::string& url) {
  // Without a '#', find returns npos and substr keeps the whole text; "p?q#x" becomes "p?q".
  return url.substr(0, url.find('#'));
}

TMainFrameResources::TMainFrameResources(WebKitWebView* view, TReport onRequest, TReport onResponse)
    : FView(view),
      FManager(
          GRef<WebKitUserContentManager>::Retain(webkit_web_view_get_user_content_manager(view))),
      FOnRequest(std::move(onRequest)),
      FOnResponse(std::move(onResponse)) {
  const std::string signal = std::string("script-message-received::") + kHandlerName;
  // Connected before the handler is registered, so no message can arrive unheard. The detail after
  // "::" limits the signal to this handler's name.
  g_signal_connect(FManager.get(), signal.c_str(), G_CALLBACK(Named), this);
  webkit_user_content_manager_register_script_message_handler_in_world(FManager.get(), kHandlerName,
                                                                       kWorldName);
  const GOwned<WebKitUserScript, webkit_user_script_unref> script(webkit_user_script_new_for_world(
      kNamingScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, nullptr, nullptr));
  webkit_user_content_manager_add_script(FManager.get(), script.get());
  g_signal_connect(view, "resource-load-started", G_CALLBACK(LoadStarted), this);
}

TMainFrameResources::~TMainFrameResources() {
  // Every handler carries a raw pointer to this object, so all must be disconnected before it
  // goes, including those on resources still loading. FLoading's references keep those resources
  // valid for the loop below.
  g_signal_handlers_disconnect_by_data(FView, this);
  g_signal_handlers_disconnect_by_data(FManager.get(), this);
  webkit_user_content_manager_unregister_script_message_handler_in_world(FManager.get(),
                                                                         kHandlerName, kWorldName);
  webkit_user_content_manager_remove_all_scripts(FManager.get());
  for (const auto& [resource, held] : FLoading)
    g_signal_handlers_disconnect_by_data(resource, this);
}

void TMainFrameResources::RequestSent(const std::string& url, THeaderPairs headers) {
  FSent.Put(Key(url), TResourceHeaders{url, std::move(headers)});
}

void TMainFrameResources::LoadStarted(WebKitWebView*, WebKitWebResource* resource,
                                      WebKitURIRequest* request, gpointer self) {
  auto* watch = static_cast<TMainFrameResources*>(self);
  const char* uri = webkit_uri_request_get_uri(request);
  const std::string key = Key(uri ? uri : "");
  // A new load of the address makes an earlier, unnamed response of it stale.
  watch->FResponses.Erase(key);
  watch->FViewRequests.Put(
      key, TResourceHeaders{uri ? uri : "",
                            HeaderPairsOf(webkit_uri_request_get_http_headers(request))});
  // Kept on the resource itself because a redirect changes its address, while LoadFinished still
  // needs the first one. The copy is freed with the resource.
  g_object_set_data_full(G_OBJECT(resource), kRequestKey, g_strdup(key.c_str()), g_free);
  watch->FLoading.emplace(resource, GRef<WebKitWebResource>::Retain(resource));
  g_signal_connect(resource, "finished", G_CALLBACK(LoadFinished), self);
}

void TMainFrameResources::LoadFinished(WebKitWebResource* resource, gpointer self) {
  auto* watch = static_cast<TMainFrameResources*>(self);
  g_signal_handlers_disconnect_by_data(resource, self);
  // The resource stays alive while it is read below.
  const auto loading = watch->FLoading.find(resource);
  if (loading == watch->FLoading.end()) return;
  // The reference is moved out before the entry is erased, since erasing could otherwise drop the
  // last one.
  const GRef<WebKitWebResource> held = std::move(loading->second);
  watch->FLoading.erase(loading);

  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  // Without a response nothing is stored or reported; a name already waiting stays in
  // FAwaitingResponse.
  if (!response) return;
  const char* finalUri = webkit_uri_response_get_uri(response);
  TResourceHeaders headers{finalUri ? finalUri : "",
                           HeaderPairsOf(webkit_uri_response_get_http_headers(response))};
  // Named by the address first asked for (resources) or the one finally loaded (documents).
  auto* requested = static_cast<const char*>(g_object_get_data(G_OBJECT(resource), kRequestKey));
  std::vector<std::string> keys;
  if (requested) keys.emplace_back(requested);
  // A load of "a" redirected to "b" gives the keys "a" and "b"; without a redirect both are equal
  // and one is kept.
  if (finalUri && (keys.empty() || Key(finalUri) != keys.front())) keys.push_back(Key(finalUri));
  for (const std::string& key : keys) {
    // The name came first: erase returns 1, the response is reported now and is not stored, so it
    // cannot be reported again for a later name.
    if (watch->FAwaitingResponse.erase(key)) {
      if (watch->FOnResponse) watch->FOnResponse(headers);
      return;
    }
  }
  // Not named yet, and the script may use either address, so the response is parked under both.
  for (const std::string& key : keys) watch->FResponses.Put(key, headers);
}

void TMainFrameResources::Named(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer self) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!value || !jsc_value_is_string(value)) return;
  // jsc_value_to_string returns a newly allocated string, which GCharPtr frees.
  GCharPtr url(jsc_value_to_string(value));
  if (url) static_cast<TMainFrameResources*>(self)->MainFrameLoaded(url.get());
}

void TMainFrameResources::MainFrameLoaded(const std::string& url) {
  const std::string key = Key(url);
  const TResourceHeaders* sent = FSent.Find(key);
  // The page extension's report wins; the view's copy only fills in. With neither, the request
  // goes unreported, but the response is still handled.
  if (!sent) sent = FViewRequests.Find(key);
  if (sent && FOnRequest) FOnRequest(*sent);
  if (const TResourceHeaders* response = FResponses.Find(key)) {
    // Copied because Erase destroys the value the pointer leads to, and erased first so that the
    // store is settled before the callback runs.
    TResourceHeaders copy = *response;
    FResponses.Erase(key);
    if (FOnResponse) FOnResponse(copy);
  } else {
    // Named loads whose response never comes (failed ones) are not kept for long.
    if (FAwaitingResponse.size() >= kRemembered) FAwaitingResponse.clear();
    // LoadFinished looks here and reports the response as soon as it arrives.
    FAwaitingResponse.insert(key);
  }
}

}  // namespace quillon
