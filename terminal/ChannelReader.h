#pragma once
// The program's ends of the pages' channels (see "Channel" in BridgeProtocol.h) and the one
// thread that reads them. Threads of the bridge: HACKING.md, "Threads of the UI process".
//
// Each message is judged (JudgeBridgeMessage) by the commit its channel had seen when the
// message was read: the address the window last reported for the view, while that report came
// after the channel was opened. A channel's page sends nothing before its first document, so
// messages read before the window has reported that commit wait for it (at most the hold
// limit) and are judged by it. A commit reported later never changes a verdict.
//
// While a view's backlog (TBridgeBacklog) is full its channel is not read: the page's writes
// then block until the bridge has caught up. Messages that cannot be read (too long,
// truncated, wrong types, unknown names) are dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BridgeBacklog.h"
#include "BridgeJudgement.h"
#include "BridgeMessage.h"

namespace quillon {

class TChannelReader {
 public:
  // Called on the reader thread with each message read and its verdict (never Wait). bytes is
  // what the message counts in the backlog: the receiver calls the backlog's Done with it when
  // the message is finished (at once for a refusal). more tells that further packets of the
  // channel were already waiting: a burst, better queued than acted on right here.
  using TDeliver = std::function<void(TViewKey view, TBridgeMessage message,
                                      TBridgeJudgement judgement, std::size_t bytes, bool more)>;

  static constexpr std::chrono::milliseconds kHoldLimit{1000};

  // Starts the reader thread. backlog must outlive the reader.
  TChannelReader(std::vector<std::string> allowedOrigins, TBridgeBacklog& backlog, TDeliver deliver,
                 std::chrono::milliseconds holdLimit = kHoldLimit);
  // Stops unless Stop has run.
  ~TChannelReader();
  TChannelReader(const TChannelReader&) = delete;
  TChannelReader& operator=(const TChannelReader&) = delete;

  // A page of view said hello. Makes the view's new channel, replacing its old one (whose
  // messages still waiting are read first, then it is closed), and returns the page's end,
  // which the caller hands over and closes; -1 when no channel can be made or after Stop. Any
  // thread.
  int Open(TViewKey view);
  // View's main frame has committed to uri. Views without a channel are not tracked. Any
  // thread; returns at once.
  void Committed(TViewKey view, std::string uri);
  // A view's backlog has room again: its channel is read again. Any thread.
  void Resume();
  // Stops and joins the reader and closes every channel: a page waiting to write gets an
  // error, never a hang. No message is passed on after Stop returns.
  void Stop();

  // How many views have a channel; for tests and diagnostics.
  std::size_t ChannelCount() const;

 private:
  struct TChannelState {
    int Fd = -1;
    // The first and the last commit reported since the channel opened.
    std::optional<std::string> FirstCommit;
    std::optional<std::string> LastCommit;
  };
  struct TRetired {
    TViewKey View;
    TChannelState State;
  };
  class TReader;

  void Wake();

  const std::vector<std::string> FAllowedOrigins;
  TBridgeBacklog& FBacklog;
  const TDeliver FDeliver;
  const std::chrono::milliseconds FHoldLimit;
  int FWake = -1;  // eventfd: the reader's poll wakes when written
  mutable std::mutex FLock;
  std::map<TViewKey, TChannelState> FViews;  // under FLock
  std::vector<TRetired> FRetired;            // under FLock: replaced channels to read out
  bool FStopping = false;                    // under FLock
  std::mutex FStopLock;
  std::thread FThread;  // last: starts once the members above exist
};

}  // namespace quillon
