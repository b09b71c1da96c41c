#pragma once
// The native side of the page bridge as one unit, without a window: it reads the pages'
// channels (TChannelReader), judges every message by the one origin rule
// (JudgeBridgeMessage), acts on the accepted ones (TBridgeDispatcher, on the bridge thread),
// bounds what it holds per view (TBridgeBacklog) and says why the bridge is silent
// (TBridgeSilence). The window only opens channels, reports commits, hands over the messages
// that came as user messages and gets reports back through TBridgeWindow. Threads of the
// bridge: HACKING.md, "Threads of the UI process".
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "BridgeBacklog.h"
#include "BridgeDispatcher.h"
#include "BridgeJudgement.h"
#include "BridgeMessage.h"
#include "BridgeSilence.h"
#include "ChannelReader.h"
#include "CustomerDisplay.h"
#include "CustomerView.h"
#include "Deployment.h"
#include "uIniprocess.h"

namespace quillon {

// What the bridge needs of the window. Post may be called on any thread and must not wait;
// the others run only inside tasks given to Post, on the window thread.
struct TBridgeWindow {
  // Runs task on the window thread after everything posted before it.
  std::function<void(std::function<void()> task)> Post;
  // The address the main view's main frame has committed to, as the window saw it.
  std::function<std::string()> MainViewCommittedUri;
  // Runs the login script in the main view's main frame; finished (optional) once it has run.
  std::function<void(std::string script, std::function<void()> finished)> RunLoginScript;
  // Shows a text in the status bar.
  std::function<void(std::string text)> ShowStatusText;
  // Shows the customer screen's view (optional: no screen).
  std::function<void(TCustomerView view)> ShowCustomerView;
};

class TPageBridge {
 public:
  // Starts the channel reader and the bridge thread. ini and display must outlive the bridge
  // (or its Stop). extension: the page extension's file, named when it never says hello.
  TPageBridge(TIniprocess& ini, TCustomerDisplay& display, const TDeployment& deployment,
              TBridgeWindow window, std::filesystem::path extension);
  // Stops unless Stop has run.
  ~TPageBridge();
  TPageBridge(const TPageBridge&) = delete;
  TPageBridge& operator=(const TPageBridge&) = delete;

  // ---- Window thread ----
  // A page of view said hello while the view showed shown (as the window saw its last
  // commit): the page's end of a new channel bound to that document (the caller hands it over
  // and closes it), or -1 (see TChannelReader::Open). mainView: the view is the window's main
  // view.
  int PageSaidHello(TViewKey view, bool mainView, const TChannelBinding& shown);
  // View's main frame has committed the document numbered document (0: its web process
  // ended): its channels of other documents are sealed.
  void Committed(TViewKey view, std::uint64_t document);
  // A bridge message that came as a user message (a page without a channel), read while view
  // showed committedUri. done (optional) runs on the window thread once the message is over
  // (acted on, refused or dropped), so its sender can be answered. False when refused.
  bool MessageReceived(TViewKey view, TBridgeMessage message, const std::string& committedUri,
                       std::function<void()> done = {});
  // The page extension of a view refused a call of a page at origin (for the frame's own
  // origin).
  void CallRefusedByPage(const std::string& origin);
  // The page extension of a view did not send a call of bytes bytes: more than the bridge
  // carries.
  void CallTooLong(const std::string& name, std::size_t bytes);
  // A web process's page extension refused to register, with this text. The text as it may
  // be shown, the first time; nothing after (a web process must not fill the screen).
  std::optional<std::string> ExtensionRefused(const std::string& text);
  // The main view's web process ended: its next one says hello again.
  void MainViewProcessEnded();
  // The main view finished loading uri. True when the window should call HelloGraceOver
  // after kHelloGrace: the page is at an allowed origin and its web process has not said hello.
  bool MainViewLoaded(const std::string& uri);
  static constexpr std::chrono::milliseconds kHelloGrace{1500};
  void HelloGraceOver();
  // Stops the channel reader (a page waiting to write gets an error, never a hang), then
  // finishes the messages handed over within the dispatcher's limit. When it returns no
  // callback runs any more and the settings and the display are the window's again.
  void Stop();

  // ---- Any thread ----
  // What the bridge has seen, for diagnostics and tests. Received counts every bridge message
  // judged, Accepted those acted on, LoginRequests the login-page messages among them; Hellos
  // counts the main view's page announcements and LoginScriptsRun the login scripts the view
  // has finished; LoginFillsRefused the login scripts held back because the main view did not
  // show an allowed origin; TooLong the calls the extension could not send; Dropped the user
  // messages beyond the bound. MessagesByKind counts the accepted messages by command name
  // ("other" for a name the bridge does not know); RefusalsByCause the calls refused:
  // "origin" (not an allowed origin, judged here or by the page extension), "too_long",
  // "backlog_full" (dropped) and "login_fill".
  struct TCounts {
    int Received = 0;
    int Accepted = 0;
    int LoginRequests = 0;
    int Hellos = 0;
    int LoginScriptsRun = 0;
    int LoginFillsRefused = 0;
    int TooLong = 0;
    int Dropped = 0;
    std::map<std::string, int> MessagesByKind;
    std::map<std::string, int> RefusalsByCause;
  };
  TCounts Counts() const;
  // Whether the main view's page extension has said hello since its web process started, and
  // why the bridge was last found silent ("" when it was not, or a hello came since; causes as
  // ReportSilence's).
  bool MainViewHelloSeen() const;
  std::string SilenceCause() const;
  const TBridgeBacklog& Backlog() const { return FBacklog; }
  std::size_t ChannelCount() const { return FReader.ChannelCount(); }

 private:
  // Reader or window thread: one judged message.
  // channel: the channel it was read from, 0 for a user message.
  bool Take(TViewKey view, TChannelId channel, TBridgeMessage message,
            const TBridgeJudgement& judgement, std::size_t bytes,
            TBridgeDispatcher::THandOver handOver, std::function<void()> done);
  void Finished(TViewKey view, std::size_t bytes);
  void Refused(TViewKey view, TChannelId channel, const std::string& name,
               const std::string& origin);
  // Under FLock: true the first time key is told (of the most recent kMaxTold keys).
  bool FirstTold(std::string key);
  static constexpr std::size_t kMaxTold = 256;
  // Calls too long for the bridge told in the log per run; the metrics count them all.
  static constexpr std::size_t kMaxTooLongTold = 16;
  // Bridge thread: the login script, sent only if the main view still shows an allowed origin.
  void FillLogin(std::string script);
  // Any thread: says why the bridge is silent, in the status bar and the support log (cause:
  // "origin_refused", "no_hello" or "extension_refused", a field of the journal event).
  void ReportSilence(const std::optional<std::string>& shown, const std::string& logged,
                     const char* cause);
  void ShowStatusText(std::string text);
  void ShowCustomerView(TCustomerView view);
  // Any thread: runs task on the window thread unless the bridge has stopped by then.
  void PostToWindow(std::function<void()> task);

  const std::vector<std::string> FAllowedOrigins;
  const TBridgeWindow FWindow;
  const std::filesystem::path FExtension;
  // Window thread: false once Stop has run.
  const std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  mutable std::mutex FLock;
  TCounts FCounts;                               // under FLock
  TBridgeSilence FSilence;                       // under FLock
  bool FMainViewHelloSeen = false;               // under FLock
  std::string FSilenceCause;                     // under FLock
  bool FDropping = false;                        // under FLock: the last user message was dropped
  std::optional<std::string> FExtensionRefusal;  // under FLock
  std::set<std::string> FTold;                   // under FLock: refusals told, by channel
  std::deque<std::string> FToldOrder;            // under FLock: FTold's keys, oldest first
  std::size_t FTooLongTold = 0;                  // under FLock
  // What each view's messages hold, from either path: a full backlog stops its channel being
  // read and drops its user messages (an honest page extension never sends that many
  // unanswered).
  TBridgeBacklog FBacklog;
  // The bridge thread stops after the reader (declared before it, so destroyed after it).
  TBridgeDispatcher FDispatcher;
  TChannelReader FReader;
};

}  // namespace quillon
