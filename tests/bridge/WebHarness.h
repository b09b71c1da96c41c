#pragma once
// A bare WebKitGTK set-up for engine tests of the page extension: one web context with the
// web process sandbox on and the extension folder made visible in it, one view in an
// offscreen window, and every user message the view and the context receive, in order.
#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MainLoop.h"

namespace quillon::test {

struct TUserMessage {
  std::string Name;
  GVariant* Params = nullptr;  // owned reference or null
  TUserMessage(std::string n, GVariant* p)
      : Name(std::move(n)), Params(p ? g_variant_ref(p) : nullptr) {}
  TUserMessage(const TUserMessage& o) : TUserMessage(o.Name, o.Params) {}
  TUserMessage& operator=(const TUserMessage&) = delete;
  ~TUserMessage() {
    if (Params) g_variant_unref(Params);
  }
};

// A bridge message as the program would read it: its name and its argument list.
struct TBridgeCall {
  std::string Name;
  std::vector<std::string> Args;  // each the raw bytes of one entry
  bool operator==(const TBridgeCall&) const = default;
};
// Shows a call in test failures: bytes outside printable ASCII escaped, long texts shortened.
void PrintTo(const TBridgeCall& call, std::ostream* out);

class TWebHarness {
 public:
  // `userData` (floating or owned) goes to every web process as initialization user data.
  TWebHarness(const std::string& extensionsDir, GVariant* userData);
  ~TWebHarness();
  TWebHarness(const TWebHarness&) = delete;
  TWebHarness& operator=(const TWebHarness&) = delete;

  WebKitWebView* View() const { return FView; }
  void Load(const std::string& url) { webkit_web_view_load_uri(FView, url.c_str()); }

  const std::vector<TUserMessage>& PageMessages() const { return FPageMessages; }
  const std::vector<TUserMessage>& ContextMessages() const { return FContextMessages; }
  void ClearMessages() { FPageMessages.clear(); }
  // Every hello message since the start (ClearMessages keeps them).
  const std::vector<TUserMessage>& Hellos() const { return FHellos; }

  // The bridge messages received so far (the six names only), decoded.
  std::vector<TBridgeCall> BridgeCalls() const;
  // Waits until `count` bridge messages have arrived.
  std::vector<TBridgeCall> WaitForBridgeCalls(size_t count);

  // Sends a message to the web page and waits for its reply; returns the reply's parameters
  // (owned reference) or null.
  GVariant* AskPage(const char* name, GVariant* params);
  // From now on each hello is answered with a channel: answer gives the page's end (the
  // harness hands it over and closes it), or -1 for an answer without one. Without it hellos go
  // unanswered, so pages send their bridge messages as user messages.
  void AnswerHellos(std::function<int()> answer) { FHelloAnswer = std::move(answer); }

  // Bridge calls that came as user messages are answered at once (as the program answers
  // them once over); while held, they wait until AnswerHeldCalls.
  void HoldAnswers(bool hold) { FHoldAnswers = hold; }
  // Answers the calls held so far; how many there were.
  size_t AnswerHeldCalls();

  // Sends a message to the web page without waiting for anything.
  void TellPage(const char* name, GVariant* params);

 private:
  static void OnInitializeWebExtensions(WebKitWebContext* context, gpointer self);
  static gboolean OnViewMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean OnContextMessage(WebKitWebContext*, WebKitUserMessage* message, gpointer self);

  bool FHoldAnswers = false;
  std::vector<WebKitUserMessage*> FHeldAnswers;  // owned references
  std::string FExtensionsDir;
  GVariant* FUserData;
  WebKitWebContext* FContext = nullptr;
  WebKitWebView* FView = nullptr;
  GtkWidget* FWindow = nullptr;
  std::vector<TUserMessage> FPageMessages;
  std::vector<TUserMessage> FContextMessages;
  std::vector<TUserMessage> FHellos;
  std::function<int()> FHelloAnswer;
};

// Builds the initialization user data the way the program does.
GVariant* MakeUserData(guint32 version, const std::vector<std::string>& allowedOrigins);

}  // namespace quillon::test
