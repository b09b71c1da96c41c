#pragma once
// What the extension keeps per web page: the page's frames (held weakly, for the program's
// frame id and name queries) and the request step's settings (custom header, capture).
// It lives as long as the page object and answers the program's messages to the page.
#include <webkit2/webkit-web-extension.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "GObjectRef.h"

namespace quillon::bridge {

class TPageState {
 public:
  // Creates the state of a new page and connects it to the page's signals. The page starts
  // with the process's latest custom header.
  static void Attach(WebKitWebPage* page);
  // The process's custom header: from the start-up data, then the last one any page was sent.
  static void SetProcessHeader(const std::string& name, const std::string& value);
  // The state of a page that went through Attach, or nullptr.
  static TPageState* Of(WebKitWebPage* page);

  ~TPageState();
  TPageState(const TPageState&) = delete;
  TPageState& operator=(const TPageState&) = delete;

  // Called whenever a frame of the page gets a new document.
  void RememberFrame(WebKitFrame* frame);
  // The page's frames that still exist, the main frame first; each returned with a reference.
  std::vector<GRef<WebKitFrame>> LiveFrames();
  // True the first time a call from origin is refused in this page (for at most
  // kMaxRefusedOrigins origins), so the program is told once per origin.
  bool FirstRefusal(const std::string& origin);
  static constexpr std::size_t kMaxRefusedOrigins = 32;

 private:
  explicit TPageState(WebKitWebPage* page) : FPage(page) {}

  static gboolean OnUserMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer self);
  static gboolean OnSendRequest(WebKitWebPage* page, WebKitURIRequest* request,
                                WebKitURIResponse* redirectedResponse, gpointer self);
  void ReplyFrameIds(WebKitUserMessage* message);
  void ReplyFrameNames(WebKitUserMessage* message);
  void ReportRequest(WebKitURIRequest* request);

  WebKitWebPage* FPage;  // owns this state
  std::vector<GWeakRef*> FFrames;
  std::string FHeaderName;
  std::string FHeaderValue;
  bool FCapture = false;
  std::set<std::string> FRefusedOrigins;
};

}  // namespace quillon::bridge
