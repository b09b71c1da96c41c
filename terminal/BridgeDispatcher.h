#pragma once
// The native side of the page bridge: acts on the bridge messages that the service's pages
// send. The channel reader (TBridgeChannels) hands each message over as it arrives, and the
// window those that came as user messages; they are handled one at a time in arrival order by
// the bridge thread, so display writes and settings writes never hold up the window; while the
// bridge thread is idle, the reader's messages are handled on the reader itself (one thread
// wake-up fewer), still one at a time and in order.
//
// While the dispatcher runs, only its message handling uses the settings accessor and the
// customer display: the window uses them only before it creates the dispatcher (which it does
// before the browser view exists) and after Shutdown has returned.
//
// A failure inside one message (a login that cannot be stored whole, a refused settings
// write, a display that stops working) ends that message only: the next message is handled
// as usual, and the failure's text goes to the window's status bar.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeMessage.h"
#include "BridgeWorker.h"
#include "CustomerDisplay.h"
#include "Deployment.h"
#include "uIniprocess.h"

namespace quillon {

// What the dispatcher needs of the window. Both are called on the bridge thread and must hand
// their work over to the window thread without waiting for it.
struct TBridgeWindow {
  // Runs a script in the main frame of the browser view.
  std::function<void(std::string script)> RunInMainFrame;
  // Shows a text in the status bar.
  std::function<void(std::string text)> ShowStatusText;
};

class TBridgeDispatcher {
 public:
  // Starts the bridge thread. ini and display must outlive the dispatcher (or its Shutdown).
  // The password key and the allowed origins are taken from the deployment.
  TBridgeDispatcher(TIniprocess& ini, TCustomerDisplay& display, const TDeployment& deployment,
                    TBridgeWindow window);
  // Shuts down unless Shutdown has run.
  ~TBridgeDispatcher();
  TBridgeDispatcher(const TBridgeDispatcher&) = delete;
  TBridgeDispatcher& operator=(const TBridgeDispatcher&) = delete;

  static constexpr std::chrono::milliseconds kShutdownLimit = TBridgeWorker::kDefaultStopLimit;

  // A bridge message has arrived; mainFrameUri is the address that the main frame of the view
  // that received it shows at this moment. Any thread (the window's for user messages, the
  // channel reader's for the pages' channels); with Queue it returns at once. The message is
  // acted on only when that address's origin is one of the deployment's allowed origins;
  // false when it was refused for that reason.
  //
  // How an accepted message reaches the bridge thread's work: always queued (Queue; the window
  // thread must never wait for a display or settings write), or, from a thread that may wait
  // (the channel reader), run at once on that thread while no other message is queued or
  // running (RunHereIfIdle): one thread wake-up fewer per page call, the same order.
  enum class THandOver { Queue, RunHereIfIdle };
  bool MessageReceived(TBridgeMessage message, std::string_view mainFrameUri,
                       THandOver handOver = THandOver::Queue);

  // Finishes the messages already handed over (those still waiting after `limit` are dropped)
  // and stops the bridge thread. When it returns, the settings accessor and the display are
  // the window's again and no callback runs any more; later messages are ignored. Window
  // thread, before the settings accessor is freed and the display closed.
  void Shutdown(std::chrono::milliseconds limit = kShutdownLimit);

  // What the bridge has seen, for diagnostics and tests; any thread. Received counts every
  // message handed to MessageReceived, Accepted those acted on, LoginRequests the login-page
  // messages among them; Hellos counts the main view's page announcements and LoginScriptsRun
  // the login scripts the view has finished, as the window reports them.
  struct TCounts {
    int Received = 0;
    int Accepted = 0;
    int LoginRequests = 0;
    int Hellos = 0;
    int LoginScriptsRun = 0;
  };
  TCounts Counts() const {
    std::lock_guard lock(FCountsLock);
    return FCounts;
  }
  void HelloReceived() {
    std::lock_guard lock(FCountsLock);
    ++FCounts.Hellos;
  }
  void LoginScriptFinished() {
    std::lock_guard lock(FCountsLock);
    ++FCounts.LoginScriptsRun;
  }

 private:
  // Bridge thread: one message, its failures caught and reported.
  void Handle(const TBridgeMessage& message);
  // Bridge thread: the routing by name.
  void Dispatch(const TBridgeMessage& message);
  void ShowAmountOnDisplay(const std::string& amount);
  void ClearDisplay();
  void FillLoginForm();
  void ReportDisplayFault(int portBefore);
  void Report(std::string text);

  TIniprocess& FIni;
  TCustomerDisplay& FDisplay;
  const std::optional<std::string> FPasswordKey;
  const std::vector<std::string> FAllowedOrigins;
  const TBridgeWindow FWindow;
  mutable std::mutex FCountsLock;
  TCounts FCounts;        // under FCountsLock
  TBridgeWorker FWorker;  // last: stops before the members above go away
};

}  // namespace quillon
