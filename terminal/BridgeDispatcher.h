#pragma once
// Acts on the bridge messages the page bridge (TPageBridge) has accepted: display writes (and
// the customer screen's view), settings reads and writes and the cipher, one message at a time in
// arrival order on the bridge thread, or on the channel reader while the bridge thread is idle.
// Threads of the bridge, and who may use the settings and the display while it runs: HACKING.md,
// "Threads of the UI process".
//
// A failure inside one message (a login that cannot be stored whole, a refused settings
// write, a display that stops working) ends that message only: the next message is handled
// as usual, and the failure's text is reported.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BridgeMessage.h"
#include "BridgeWorker.h"
#include "CustomerDisplay.h"
#include "CustomerOutput.h"
#include "CustomerView.h"
#include "Deployment.h"
#include "uIniprocess.h"

namespace quillon {

// Where the dispatcher's results go. Called on the thread that runs the message; they must
// hand their work on without waiting for the window thread.
struct TDispatcherOutput {
  // The login script for the main view's main frame.
  std::function<void(std::string script)> FillLogin;
  // A text for the status bar.
  std::function<void(std::string text)> Report;
  // What the customer screen shows now: every amount the pole is given, and idle when the
  // pole is cleared, whether or not the pole is there or works.
  std::function<void(TCustomerView view)> ShowCustomer;
};

class TBridgeDispatcher {
 public:
  // Starts the bridge thread. ini and display must outlive the dispatcher (or its Shutdown).
  // The password key and the allowed origins are taken from the deployment.
  TBridgeDispatcher(TIniprocess& ini, TCustomerDisplay& display, const TDeployment& deployment,
                    TDispatcherOutput output);
  // Shuts down unless Shutdown has run.
  ~TBridgeDispatcher();
  TBridgeDispatcher(const TBridgeDispatcher&) = delete;
  TBridgeDispatcher& operator=(const TBridgeDispatcher&) = delete;

  static constexpr std::chrono::milliseconds kShutdownLimit = TBridgeWorker::kDefaultStopLimit;

  // How an accepted message reaches the bridge thread's work: always queued (Queue; the window
  // thread must never wait for a display or settings write), or, from a thread that may wait
  // (the channel reader), run at once on that thread while no other message is queued or
  // running (RunHereIfIdle): one thread wake-up fewer per page call, the same order.
  enum class THandOver { Queue, RunHereIfIdle };
  // Acts on an accepted message; any thread. done (optional) runs when the message is over,
  // on the thread that ran it; not for messages dropped at Shutdown.
  void Act(TBridgeMessage message, THandOver handOver = THandOver::Queue,
           std::function<void()> done = {});

  // Finishes the messages already handed over (those still waiting after `limit` are dropped)
  // and stops the bridge thread. When it returns, the settings accessor and the display are
  // the window's again and no callback runs any more; later messages are ignored. Window
  // thread, before the settings accessor is freed and the display closed.
  void Shutdown(std::chrono::milliseconds limit = kShutdownLimit);

 private:
  // Bridge thread: one message, its failures caught and reported.
  void Handle(const TBridgeMessage& message);
  // Bridge thread: the routing by name.
  void Dispatch(const TBridgeMessage& message);
  // What an amount, pay or cancel call did to the customer's outputs: a screen that failed is
  // logged, a pole that failed now is reported once.
  void Told(const TCustomerOutput::TResult& result);
  void FillLoginForm();
  void Report(std::string text);

  TIniprocess& FIni;
  TCustomerOutput FCustomer;
  const std::optional<std::string> FPasswordKey;
  const std::vector<std::string> FAllowedOrigins;
  const TDispatcherOutput FOutput;
  TBridgeWorker FWorker;  // last: stops before the members above go away
};

}  // namespace quillon
