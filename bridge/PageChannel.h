#pragma once
// The page's end of its channel to the program (see "Channel" in BridgeProtocol.h): sends each
// accepted bridge call through the channel once the program has handed it over, keeps calls in
// order until the hello's answer has come, and sends them as user messages when the program
// gives no channel or the channel breaks.
//
// A channel belongs to one document of the page's main frame, as the program binds it: each new
// main-frame document (a new script context, a page restored from the back-forward cache
// included) says hello again and gets a channel of its own. Calls of a document that is no
// longer shown are never sent: the program would judge them by the document that followed.
//
// A full channel blocks the page's thread until the program has read enough: the program reads
// a channel only while it holds few of the page's messages, so a page calling faster than the
// bridge can act waits, and calls are neither lost nor held in memory without bound. When the
// program closes the channel the write fails and the call goes as a user message instead. As
// user messages at most kMaxUnansweredCalls go out unanswered; later ones wait here, in order.
// A call too long for the bridge is not sent on either path: it is logged and reported.
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "BridgeProtocol.h"
#include "GObjectRef.h"

namespace quillon::bridge {

class TPageChannel {
 public:
  // Creates the channel state of a new page (it lives as long as the page).
  static void Attach(WebKitWebPage* page);
  // The channel state of a page that went through Attach, or nullptr.
  static TPageChannel* Of(WebKitWebPage* page);

  ~TPageChannel();
  TPageChannel(const TPageChannel&) = delete;
  TPageChannel& operator=(const TPageChannel&) = delete;

  // The page's main frame shows the document whose script context is document: one not seen
  // before sends its hello, whose answer opens its channel; what the previous document still
  // held back is dropped, and its channel closed.
  void DocumentShown(JSCContext* document);
  // One accepted call: its command, its argument list (type "aay", floating reference taken
  // over), the origin of the page's main frame at the call and that frame's document.
  void Send(const TCommand& command, GVariant* params, const std::string& mainOrigin,
            JSCContext* document);

 private:
  enum class TState { Waiting, Channel, UserMessages };
  struct TPending {
    const char* Name;
    GVariantRef Params;
    std::string MainOrigin;
  };

  explicit TPageChannel(WebKitWebPage* page) : FPage(page) {}
  void Greet();
  static void HelloAnswered(GObject* page, GAsyncResult* result, gpointer data);
  // The answer to the hello of the document numbered generation: a channel's file descriptor
  // (taken over), or -1 for none.
  void Answered(int fd, std::uint64_t generation);
  void Deliver(const char* name, GVariantRef params, const std::string& mainOrigin);
  // Writes every packet; false (and the channel closed) when the channel broke.
  bool Write(const std::vector<std::string>& packets);
  void SendAsUserMessage(const char* name, GVariantRef params);
  void SendUserMessageNow(const char* name, GVariantRef params);
  static void UserMessageAnswered(GObject* page, GAsyncResult* result, gpointer data);
  void Answered();
  void TooLong(const char* name, std::size_t bytes);

  WebKitWebPage* FPage;           // owns this channel (through the page's state)
  GRef<JSCContext> FDocument;     // the main frame's document the channel is for
  std::uint64_t FGeneration = 0;  // counts the page's documents
  TState FState = TState::Waiting;
  int FFd = -1;
  std::deque<TPending> FPending;
  // User messages sent and not yet answered, and those waiting for answers.
  unsigned FUnanswered = 0;
  std::deque<TPending> FWaitingForAnswers;
};

}  // namespace quillon::bridge
