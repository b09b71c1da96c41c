#pragma once
// Tells which of a view's requests and responses belong to the main frame of its page.
//
// WebKit reports every resource load of a view (main frame and sub-frames alike) without saying
// which frame made it. The main frame's own record of its loads does say it: the document's
// resource timing entries list the main document and everything it loaded itself (scripts,
// style sheets, images, fetch and XMLHttpRequest), never what a sub-frame loads. A script in a
// script world of its own, which page script can neither see nor change, watches those entries
// in the top frame and names each one to the program. A load counts as the main frame's once
// it is named there; its request lines are those the page extension reported as the request
// left, and its response lines those WebKit reports for the view's resource of that address.
//
// Limits, from what WebKit exposes:
// - A load is named when it has finished, so captures follow the order in which loads end.
// - Loads the document does not record (blocked by the same-origin rules, failed before any
//   response, served from the in-memory cache) are not captured.
// - A sub-frame's request for the same address at the same time may give its lines instead.
// - Response headers come as WebKit's network layer hands them to the view: a header repeated
//   by the server arrives as one line with the values joined by ", ", and Set-Cookie is never
//   shown.
// - Request lines are those the request carried when it left the web process; headers the
//   network layer adds afterwards (Host, Cookie, Accept-Encoding, ...) are not seen. Without a
//   report from the page extension the view's own copy of the request is used, which lacks
//   the headers added in the web process as well.
//
// Window thread only.
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BrowserTypes.h"
#include "GObjectRef.h"

namespace quillon {

// Every header of `headers` as (name, value), duplicates included, in order; null gives none.
THeaderPairs HeaderPairsOf(SoupMessageHeaders* headers);

class TMainFrameResources {
 public:
  using TReport = std::function<void(const TResourceHeaders&)>;

  // Starts watching view (its next documents). The reports run on the window thread.
  TMainFrameResources(WebKitWebView* view, TReport onRequest, TReport onResponse);
  ~TMainFrameResources();
  TMainFrameResources(const TMainFrameResources&) = delete;
  TMainFrameResources& operator=(const TMainFrameResources&) = delete;

  // A request of the view's page as it left its web process (any frame).
  void RequestSent(const std::string& url, THeaderPairs headers);

  // The address as both sides name it: without its fragment.
  static std::string Key(const std::string& url);
  // The script that names the top frame's loads, and the message handler it posts to.
  static const char* const kWorldName;
  static const char* const kHandlerName;

 private:
  static void LoadStarted(WebKitWebView* view, WebKitWebResource* resource,
                          WebKitURIRequest* request, gpointer self);
  static void LoadFinished(WebKitWebResource* resource, gpointer self);
  static void Named(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                    gpointer self);
  void MainFrameLoaded(const std::string& url);

  // A small map that forgets its oldest entries.
  class TRecent {
   public:
    void Put(const std::string& key, TResourceHeaders value);
    const TResourceHeaders* Find(const std::string& key) const;
    void Erase(const std::string& key);

   private:
    std::map<std::string, TResourceHeaders> FItems;
    std::deque<std::string> FOrder;
  };

  WebKitWebView* FView;
  GRef<WebKitUserContentManager> FManager;
  TReport FOnRequest;
  TReport FOnResponse;
  TRecent FSent;                            // reports of the page extension
  TRecent FViewRequests;                    // the view's own copies
  TRecent FResponses;                       // finished, not yet named
  std::set<std::string> FAwaitingResponse;  // named, not yet finished
  // The view's resources still loading, each held until it has finished.
  std::map<WebKitWebResource*, GRef<WebKitWebResource>> FLoading;
};

}  // namespace quillon
