#pragma once
// The program's ends of the pages' channels (see "Channel" in BridgeProtocol.h). One reader
// thread polls every channel and hands each message it reads straight on (to the bridge
// dispatcher), without the window thread: the window only opens channels and tells which
// address each view's main frame has committed to.
//
// One thread serves all channels: there are few (the main view and its pop-ups), a message
// needs a few microseconds of reading, and a single reader keeps the messages of a view in
// order across a replaced channel without any hand-over between threads.
//
// Origin rule: a message is passed on for acting only while its view's main frame shows an
// allowed origin. The reader judges each message as it arrives with the latest address the
// window reported for the view, and with the origin the page's main frame had when the page
// made the call (which the page sends along):
//   - the page's main-frame origin not allowed: passed on with that origin, to be refused;
//   - else the view's committed address allowed: passed on with that address;
//   - else the window may not have seen the commit the page is on yet: the message and those
//     after it from the view wait until the window reports a commit to an allowed address, or
//     at most the hold limit, and are then passed on with the address of that moment.
// Messages that cannot be read (too long, truncated, wrong types, unknown names) are dropped.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeMessage.h"

namespace quillon {

// Identifies a view (the window's main view or a pop-up) to the channels.
using TViewKey = std::uintptr_t;

class TBridgeChannels {
 public:
  // Called on the reader thread with each message read and the address (or origin) by which
  // it is to be judged. `more` tells that further messages of the view were already waiting:
  // a burst, which is better queued than acted on here, so the reader goes on reading and the
  // page never waits on a full channel while a slow display takes one message. Must not wait
  // for the window thread.
  using TDeliver =
      std::function<void(TViewKey view, TBridgeMessage message, std::string uri, bool more)>;

  static constexpr std::chrono::milliseconds kHoldLimit{1000};

  // Starts the reader thread.
  TBridgeChannels(std::vector<std::string> allowedOrigins, TDeliver deliver,
                  std::chrono::milliseconds holdLimit = kHoldLimit);
  // Stops unless Stop has run.
  ~TBridgeChannels();
  TBridgeChannels(const TBridgeChannels&) = delete;
  TBridgeChannels& operator=(const TBridgeChannels&) = delete;

  // A page of view said hello; its main frame has committed to committedUri ("" for none
  // yet). Makes the view's new channel, replacing its old one (whose messages still waiting are
  // read first, then it is closed), and returns the page's end, which the caller hands over
  // and closes; -1 when no channel can be made or after Stop. Any thread.
  int Open(TViewKey view, std::string committedUri);
  // View's main frame has committed to uri. Views without a channel are not tracked. Any
  // thread; returns at once.
  void Committed(TViewKey view, std::string uri);
  // Stops and joins the reader and closes every channel: a page waiting to write gets an
  // error, never a hang. No message is passed on after Stop returns.
  void Stop();

  // How many views have a channel; for tests and diagnostics.
  std::size_t ChannelCount() const;

 private:
  struct TView {
    std::string Uri;
    int Fd = -1;
  };
  struct TRetired {
    TViewKey View;
    int Fd;
  };
  class TReader;

  void Wake();

  const std::vector<std::string> FAllowedOrigins;
  const TDeliver FDeliver;
  const std::chrono::milliseconds FHoldLimit;
  int FWake = -1;  // eventfd: the reader's poll wakes when written
  mutable std::mutex FLock;
  std::map<TViewKey, TView> FViews;  // under FLock
  std::vector<TRetired> FRetired;    // under FLock: replaced channels to read out and close
  bool FStopping = false;            // under FLock
  std::mutex FStopLock;
  std::thread FThread;  // last: starts once the members above exist
};

}  // namespace quillon
