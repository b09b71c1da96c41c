#include "PageBridge.h"

#include <utility>

#include "BridgeProtocol.h"
#include "JournalEvent.h"
#include "OneLine.h"
#include "Origin.h"
#include "SupportLog.h"

namespace quillon {

namespace {

using bridge::IsMessage;

std::string Named(const std::string& origin) {
  return origin.empty() ? std::string("(none)") : origin;
}

// A message's kind for the counts: its command's name, or "other", so a page cannot make up
// new counters.
std::string KindOf(const std::string& name) {
  for (const auto& command : bridge::kCommands)
    if (IsMessage(name, command.Message)) return name;
  return "other";
}

}  // namespace

TPageBridge::TPageBridge(TIniprocess& ini, TCustomerDisplay& display, const TDeployment& deployment,
                         TBridgeWindow window, std::filesystem::path extension)
    : FAllowedOrigins(deployment.AllowedOrigins),
      FWindow(std::move(window)),
      FExtension(std::move(extension)),
      FDispatcher(
          ini, display, deployment,
          TDispatcherOutput{[this](std::string script) { FillLogin(std::move(script)); },
                            [this](std::string text) { ShowStatusText(std::move(text)); },
                            [this](TCustomerView view) { ShowCustomerView(std::move(view)); }}),
      FReader(deployment.AllowedOrigins, FBacklog,
              [this](TViewKey view, TChannelId channel, TBridgeMessage message,
                     TBridgeJudgement judgement, std::size_t bytes, bool more) {
                // A lone message runs right here while the bridge thread is idle; a burst is
                // queued, so the reader keeps the page's channel read.
                using THandOver = TBridgeDispatcher::THandOver;
                Take(view, channel, std::move(message), judgement, bytes,
                     more ? THandOver::Queue : THandOver::RunHereIfIdle, {});
              }) {}

TPageBridge::~TPageBridge() {
  Stop();
}

void TPageBridge::Stop() {
  FReader.Stop();
  FDispatcher.Shutdown();
  *FAlive = false;
}

void TPageBridge::PostToWindow(std::function<void()> task) {
  if (!FWindow.Post) return;
  // Tasks still queued when the bridge has stopped do nothing: the bridge may be gone.
  FWindow.Post([alive = FAlive, task = std::move(task)] {
    if (*alive) task();
  });
}

int TPageBridge::PageSaidHello(TViewKey view, bool mainView, const TChannelBinding& shown) {
  if (mainView) {
    std::lock_guard lock(FLock);
    FMainViewHelloSeen = true;
    if (FSilenceCause != "origin_refused") FSilenceCause.clear();
    ++FCounts.Hellos;
  }
  return FReader.Open(view, shown);
}

void TPageBridge::Committed(TViewKey view, std::uint64_t document) {
  FReader.Committed(view, document);
}

bool TPageBridge::MessageReceived(TViewKey view, TBridgeMessage message,
                                  const std::string& committedUri, std::function<void()> done) {
  // A user message arrives in order with the view's commits: the address the window has now is
  // the one the page was at.
  const TBridgeJudgement judgement =
      JudgeBridgeMessage(committedUri, std::nullopt, FAllowedOrigins);
  const std::size_t bytes = message.Name.size() + (message.Text ? message.Text->size() : 0);
  if (FBacklog.Full(view)) {
    bool first = false;
    {
      std::lock_guard lock(FLock);
      ++FCounts.Dropped;
      ++FCounts.RefusalsByCause["backlog_full"];
      first = !std::exchange(FDropping, true);
    }
    // Once per run of dropped calls: a page that does not wait must not flood the log.
    if (first)
      SupportLog(TLogLevel::Problem, "bridge-overflow",
                 "page bridge: " + message.Name + " dropped: the page has " +
                     std::to_string(TBridgeBacklog::kMaxMessages) +
                     " or more calls waiting without a channel");
    if (done) done();
    return false;
  }
  {
    std::lock_guard lock(FLock);
    FDropping = false;
  }
  FBacklog.Add(view, bytes);
  // The answer to the page goes out on the window thread.
  std::function<void()> answered;
  if (done)
    answered = [this, done = std::move(done)]() mutable {
      if (FWindow.Post) FWindow.Post(std::move(done));
    };
  return Take(view, 0, std::move(message), judgement, bytes, TBridgeDispatcher::THandOver::Queue,
              std::move(answered));
}

bool TPageBridge::Take(TViewKey view, TChannelId channel, TBridgeMessage message,
                       const TBridgeJudgement& judgement, std::size_t bytes,
                       TBridgeDispatcher::THandOver handOver, std::function<void()> done) {
  const bool accepted = judgement.Verdict == TBridgeVerdict::Act;
  {
    std::lock_guard lock(FLock);
    ++FCounts.Received;
    if (accepted) ++FCounts.Accepted;
    if (accepted && IsMessage(message.Name, bridge::kMsgLoginPageLoad)) ++FCounts.LoginRequests;
    if (accepted) ++FCounts.MessagesByKind[KindOf(message.Name)];
  }
  if (!accepted) {
    Refused(view, channel, message.Name, judgement.Origin);
    Finished(view, bytes);
    if (done) done();
    return false;
  }
  // Once per message, thousands in a burst: built only when debug lines are shown.
  if (SupportLogWanted(TLogLevel::Debug))
    SupportLog(TLogLevel::Debug, "bridge-accepted",
               "page bridge: " + message.Name + " from " + judgement.Origin);
  FDispatcher.Act(std::move(message), handOver, [this, view, bytes, done = std::move(done)] {
    Finished(view, bytes);
    if (done) done();
  });
  return true;
}

void TPageBridge::Finished(TViewKey view, std::size_t bytes) {
  if (FBacklog.Done(view, bytes)) FReader.Resume();
}

void TPageBridge::Refused(TViewKey view, TChannelId channel, const std::string& name,
                          const std::string& origin) {
  // The origin may be a web process's claim: shown only as checked. Told once per channel (a
  // user message: per view and origin), so a page cannot flood the log; the metrics count
  // every refusal.
  const std::string shown = ShownOrigin(origin);
  bool first = false;
  {
    std::lock_guard lock(FLock);
    first = FirstTold(channel != 0 ? "channel " + std::to_string(channel)
                                   : "view " + std::to_string(view) + " " + shown);
  }
  // The message's name (one of the bridge's) and the page's origin only: never its content or
  // the full address.
  if (first)
    SupportLog(TLogLevel::Problem, "bridge-refused",
               "page bridge: " + name + " refused: the page's origin " + Named(shown) +
                   " is not allowed (further refusals of this page are counted, not logged)");
  CallRefusedByPage(origin);
}

bool TPageBridge::FirstTold(std::string key) {
  if (FTold.count(key) != 0) return false;
  if (FToldOrder.size() >= kMaxTold) {
    FTold.erase(FToldOrder.front());
    FToldOrder.pop_front();
  }
  FToldOrder.push_back(key);
  FTold.insert(std::move(key));
  return true;
}

void TPageBridge::CallRefusedByPage(const std::string& origin) {
  // Counted, and told once per origin by the silence report (the page extension itself tells
  // once per page and origin). A web process says which origin: shown only as checked.
  const std::string shown = ShownOrigin(origin);
  std::optional<std::string> text;
  {
    std::lock_guard lock(FLock);
    ++FCounts.RefusalsByCause["origin"];
    text = FSilence.OriginRefused(shown);
  }
  ReportSilence(text, OriginRefusedText(shown, SourceText), "origin_refused");
}

void TPageBridge::CallTooLong(const std::string& name, std::size_t bytes) {
  bool tell = false;
  {
    std::lock_guard lock(FLock);
    ++FCounts.TooLong;
    ++FCounts.RefusalsByCause["too_long"];
    tell = FTooLongTold < kMaxTooLongTold;
    if (tell) ++FTooLongTold;
  }
  if (!tell) return;
  // The size and the cause, never the content; the name as the web process gave it only when
  // it is one of the bridge's.
  SupportLog(TLogLevel::Problem, "bridge-too-long",
             "page bridge: a " + KindOf(name) + " call of " + std::to_string(bytes) +
                 " bytes was not sent: the bridge carries at most " +
                 std::to_string(bridge::kChannelMaxMessageBytes) + " bytes per call");
}

std::optional<std::string> TPageBridge::ExtensionRefused(const std::string& text) {
  std::lock_guard lock(FLock);
  if (FExtensionRefusal) return std::nullopt;
  SupportLog(TLogLevel::Problem, "bridge-extension-refused",
             "page bridge: the page extension refused to register in a web process: its "
             "settings from the program were missing or of another version");
  // The web process's text, as one short line.
  FExtensionRefusal = OneLine(text, 200);
  return FExtensionRefusal;
}

void TPageBridge::MainViewProcessEnded() {
  std::lock_guard lock(FLock);
  FMainViewHelloSeen = false;
}

bool TPageBridge::MainViewLoaded(const std::string& uri) {
  std::lock_guard lock(FLock);
  return !FMainViewHelloSeen && IsAllowedOrigin(OriginOf(uri), FAllowedOrigins);
}

void TPageBridge::HelloGraceOver() {
  std::optional<std::string> shown;
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(FLock);
    if (FMainViewHelloSeen) return;
    refusal = FExtensionRefusal;
    shown = FSilence.NoHello(FExtension, refusal);
  }
  ReportSilence(shown, NoHelloText(FExtension, refusal, SourceText),
                refusal ? "extension_refused" : "no_hello");
}

bool TPageBridge::MainViewHelloSeen() const {
  std::lock_guard lock(FLock);
  return FMainViewHelloSeen;
}

std::string TPageBridge::SilenceCause() const {
  std::lock_guard lock(FLock);
  return FSilenceCause;
}

TPageBridge::TCounts TPageBridge::Counts() const {
  std::lock_guard lock(FLock);
  return FCounts;
}

void TPageBridge::FillLogin(std::string script) {
  // The script holds the remembered login: it goes to the main view's main frame only while
  // the window itself sees that frame committed to an allowed origin (the script checks the
  // origin again where it runs).
  PostToWindow([this, script = std::move(script)]() mutable {
    const std::string committed =
        FWindow.MainViewCommittedUri ? FWindow.MainViewCommittedUri() : std::string();
    const std::string origin = OriginOf(committed);
    if (!IsAllowedOrigin(origin, FAllowedOrigins) || !FWindow.RunLoginScript) {
      {
        std::lock_guard lock(FLock);
        ++FCounts.LoginFillsRefused;
        ++FCounts.RefusalsByCause["login_fill"];
      }
      SupportLog(TLogLevel::Problem, "login-fill-refused",
                 "page bridge: the login form was not filled: the main view shows " +
                     Named(origin) + ", not an allowed origin");
      return;
    }
    FWindow.RunLoginScript(std::move(script), [this] {
      std::lock_guard lock(FLock);
      ++FCounts.LoginScriptsRun;
    });
  });
}

void TPageBridge::ReportSilence(const std::optional<std::string>& shown, const std::string& logged,
                                const char* cause) {
  {
    std::lock_guard lock(FLock);
    FSilenceCause = cause;
  }
  if (!shown) return;
  LogJournalEvent(TJournalEvent::BridgeSilent, logged, {{"CAUSE", cause}});
  ShowStatusText(*shown);
}

void TPageBridge::ShowStatusText(std::string text) {
  PostToWindow([this, text = std::move(text)]() mutable {
    if (FWindow.ShowStatusText) FWindow.ShowStatusText(std::move(text));
  });
}

// Posted like every other window task, so views reach the screen in arrival order.
void TPageBridge::ShowCustomerView(TCustomerView view) {
  if (!FWindow.ShowCustomerView) return;
  PostToWindow([this, view = std::move(view)]() mutable {
    if (FWindow.ShowCustomerView) FWindow.ShowCustomerView(std::move(view));
  });
}

}  // namespace quillon
