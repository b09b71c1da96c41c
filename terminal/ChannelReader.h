#pragma once
// The program's ends of the pages' channels (see "Channel" in BridgeProtocol.h) and the one
// thread that reads them. Threads of the bridge: HACKING.md, "Threads of the UI process".
//
// A channel belongs to one document: when the window opens it for a page's hello, it binds it
// to the document the view has committed as the window sees it at that moment, and every
// message read from it, however late, is judged (JudgeBridgeMessage) by that binding alone. A
// channel is never bound again. When the window reports a new commit of the view, the view's
// channels of other documents are sealed: the page can write nothing more into them, and what
// they already hold is still read and judged by their own binding, before anything of a newer
// channel of the view. A hello while the view has an unsealed channel for the same document
// gets no channel, nor does one before the view's first commit (or after its web process
// ended, until the next commit): such a page sends user messages, each judged by the commit
// the window has seen when it arrives.
//
// While a view's backlog (TBridgeBacklog) is full its channels are not read: the page's writes
// then block until the bridge has caught up. Messages that cannot be read (too long,
// truncated, wrong types, unknown names) are dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeBacklog.h"
#include "BridgeJudgement.h"
#include "BridgeMessage.h"

namespace quillon {

// The document a channel is bound to: the view's commit as the window saw it. Document is a
// number the window gives each commit (0: none, no channel is made); Uri the committed address.
struct TChannelBinding {
  std::uint64_t Document = 0;
  std::string Uri;
};

// Tells channels apart (never 0): a refusal is told once per channel.
using TChannelId = std::uint64_t;

class TChannelReader {
 public:
  // Called on the reader thread with each message read and its verdict. bytes is what the
  // message counts in the backlog: the receiver calls the backlog's Done with it when the
  // message is finished (at once for a refusal). more tells that further packets of the
  // channel were already waiting: a burst, better queued than acted on right here.
  using TDeliver = std::function<void(TViewKey view, TChannelId channel, TBridgeMessage message,
                                      TBridgeJudgement judgement, std::size_t bytes, bool more)>;

  // Starts the reader thread. backlog must outlive the reader.
  TChannelReader(std::vector<std::string> allowedOrigins, TBridgeBacklog& backlog,
                 TDeliver deliver);
  // Stops unless Stop has run.
  ~TChannelReader();
  TChannelReader(const TChannelReader&) = delete;
  TChannelReader& operator=(const TChannelReader&) = delete;

  // A page of view said hello while the view showed binding: makes a channel bound to it and
  // returns the page's end, which the caller hands over and closes; -1 when binding is not the
  // view's latest commit reported (Committed), the view has an unsealed channel for that
  // document already, no channel can be made, or after Stop. Window thread (in order with
  // Committed).
  int Open(TViewKey view, const TChannelBinding& binding);
  // View's main frame has committed document (0: its web process ended): the view's channels
  // bound to other documents are sealed. Window thread; returns at once.
  void Committed(TViewKey view, std::uint64_t document);
  // A view's backlog has room again: its channels are read again. Any thread.
  void Resume();
  // Stops and joins the reader and closes every channel: a page waiting to write gets an
  // error, never a hang. No message is passed on after Stop returns.
  void Stop();

  // How many channels are open (sealed ones still being read out included); for tests and
  // diagnostics.
  std::size_t ChannelCount() const;

 private:
  struct TChannelState {
    TViewKey View = 0;
    TChannelId Id = 0;
    TChannelBinding Binding;
    bool Sealed = false;
  };
  class TReader;

  void Wake();
  // Under FLock: seals view's open channels bound to another document; true when one was.
  bool Seal(TViewKey view, std::uint64_t document);

  const std::vector<std::string> FAllowedOrigins;
  TBridgeBacklog& FBacklog;
  const TDeliver FDeliver;
  int FWake = -1;  // eventfd: the reader's poll wakes when written
  mutable std::mutex FLock;
  std::map<int, TChannelState> FChannels;        // under FLock: every open channel, by descriptor
  std::map<TViewKey, std::uint64_t> FDocuments;  // under FLock: each view's latest commit
  TChannelId FLastId = 0;                        // under FLock
  bool FStopping = false;                        // under FLock
  std::mutex FStopLock;
  std::thread FThread;  // last: starts once the members above exist
};

}  // namespace quillon
