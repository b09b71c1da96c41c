#pragma once
// The terminal without its window: it owns the deployment, the settings accessor, the
// customer display, the page bridge, the crash recovery and outage state of the main view and
// the monitoring counters, and decides what the main view's events mean. The window builds
// the widgets, forwards the engine's events here and shows what it is told through
// TTerminalWindow. No widget kit, no engine.
//
// Window thread only, except where a member says otherwise; the threads: HACKING.md, "Threads
// of the UI process".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BridgeInbox.h"
#include "BrowserTypes.h"
#include "CrashRecovery.h"
#include "CustomerDisplay.h"
#include "Deployment.h"
#include "FormSafeRecovery.h"
#include "LoopTimer.h"
#include "Metrics.h"
#include "OfflineRetry.h"
#include "OwnPageTypes.h"
#include "PageBridge.h"
#include "SilentPrinting.h"
#include "TerminalStatus.h"
#include "TerminalWindow.h"
#include "uIniprocess.h"

namespace quillon {

class TTerminal : private TBridgeInbox {
 public:
  TTerminal(std::filesystem::path programFolder, TDeployment deployment);
  // Stops unless Stop has run.
  ~TTerminal() override;
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;

  const std::filesystem::path& ProgramFolder() const { return FProgramFolder; }
  const TDeployment& Deployment() const { return FDeployment; }
  // A problem of the deployment found after the start (the customer screen's picture): logged
  // at once and shown with the others.
  void AddDeploymentProblem(const std::string& logged, const std::string& shown);

  // ---- Life ----
  // The settings accessor over Softconfig.ini, created when the window is created and freed
  // when it is destroyed.
  void CreateSettings();
  void FreeSettings();
  // The customer display on the port the settings name; off for the rest of the run when it
  // cannot be opened. Before Start and after Stop.
  bool OpenCustomerDisplay();
  void CloseCustomerDisplay();
  // 0 while no customer display is in use, else the number of its open port. Any thread.
  int DLLshowComi() const { return FCustomerDisplay.DLLshowComi(); }
  // Starts the page bridge (over the settings accessor and the display, which are the
  // bridge's until Stop) and the metrics file, shown by window until Stop. extension: the page
  // extension's file, named when it never says hello.
  void Start(TTerminalWindow& window, std::filesystem::path extension);
  // Stops the metrics file (its last one says the terminal is down) and the page bridge; no
  // call reaches the window after it.
  void Stop();
  // Where the engine adapter hands the page bridge's messages (while started).
  TBridgeInbox& BridgeInbox() { return *this; }
  // A web process's page extension refused to register, with this text: the plain box says
  // so, once per run.
  void ExtensionRefused(const std::string& text);

  // ---- The main view's events ----
  // The deployment's problems and the display's, once, in the status bar: when the view
  // exists, or where it cannot be made.
  void ReportProblems();
  // The view's web process ended. True when the page is loaded again or replaced (the page
  // should get the keyboard).
  bool MainViewProcessEnded(TCefTerminationStatus status);
  // The main frame committed to url (never the program's own pages).
  void MainViewCommitted(const std::string& url, bool fetchedWithGet);
  // A main-frame load failed before any answer came. True when the program's own page is
  // shown in place of the engine's.
  bool MainViewLoadFailed(const TLoadFailure& failure);
  // A button of the program's own page was pressed.
  void OwnPageAction(const std::string& action);
  // The main view finished loading.
  void MainViewLoaded();

  // ---- Pages' printing without a dialog (TerminalPrinting.cpp) ----
  // Takes printing (the deployment's [Printing] when the window is created), checks its print
  // queue (queueState asks the print server; a problem found is logged at once and shown with
  // the others) and sets up who may print silently, counting from nothing.
  void SetUpPrinting(TPrintingSetting printing,
                     const std::function<TPrintQueueState(const std::string&)>& queueState);
  // What becomes of a print() of a page whose view committed to committedUrl; a refusal that
  // starts a burst is logged.
  TPrintRoute PrintRoute(const std::string& committedUrl);
  // The print queue silent jobs go to ("" the default printer).
  const std::string& Printer() const { return FDeployment.Printing.Printer; }
  // A silent job ended: logged as a journal event and counted. Returns the text the cashier
  // sees in the status bar when it did not print, "" when it did.
  std::string PrintJobEnded(const TPrintOutcome& outcome);

  // ---- The main view's login, as if its page had sent the message ----
  void FillLoginForm();
  void StoreLoginFromJson(const std::string& json);
  void StoreLoginWithPasswordFromJson(const std::string& json);

  // ---- What IT and tests see ----
  // The figures of the metrics file as of now; up false for the file written at exit.
  TMetricsSnapshot MetricsSnapshot(bool up = true) const;
  // What `quillon --status` shows, as of now.
  TTerminalStatus TerminalStatus() const;
  // Writes the metrics file now, as its timer does.
  void WriteMetrics(bool up = true);
  // Whether the customer screen can be shown has changed: the metrics file says so at once.
  void CustomerScreenChanged();
  // What the page bridge has seen (all zero before Start).
  TPageBridge::TCounts BridgeCounts() const {
    return FBridge ? FBridge->Counts() : TPageBridge::TCounts{};
  }
  // How many views have a bridge channel open.
  std::size_t BridgeChannelCount() const { return FBridge ? FBridge->ChannelCount() : 0; }
  // The page bridge (null before Start).
  const TPageBridge* Bridge() const { return FBridge.get(); }
  // Run each time a page of a view says hello (after it is answered); for tests.
  std::vector<std::function<void(TViewKey view, bool mainView)>> OnBridgeHello;

  static constexpr std::chrono::seconds kMetricsInterval{30};

 private:
  // ---- TBridgeInbox ----
  int PageSaidHello(TViewKey view, bool mainView, std::uint64_t document,
                    const std::string& committedUri) override;
  void CommandReceived(TViewKey view, TBridgeMessage message, const std::string& committedUri,
                       std::function<void()> done) override;
  void DocumentCommitted(TViewKey view, std::uint64_t document) override;
  void CallRefusedByPage(const std::string& origin) override;
  void CallTooLong(const std::string& name, std::size_t bytes) override;

  // ---- Bridge (Terminal.cpp) ----
  void StartBridge(std::filesystem::path extension);
  void MainViewMessage(TBridgeMessage message);
  // A display this account may not open, in the status bar: after the deployment's problems.
  void ReportDisplayProblem();
  void ReportDeploymentProblems();

  // ---- Crashes and outages (TerminalOutage.cpp) ----
  void ShowOutage(const TOutage& outage);
  bool OfflineTick();
  void TryAgain(const std::string& address);
  // A page (loaded) committed in the main view: an outage shown is over.
  void OutageOver(const std::string& loaded);
  // Crash recovery gave up: the page that stopped is replaced by the program's own.
  void ShowStoppedPage();
  // Where a form's failure or a stopped page goes back to: fetched with GET, never a form.
  std::string SafeAddress() const;

  // ---- Monitoring (TerminalMonitoring.cpp) ----
  void StartMonitoring();
  void StopMonitoring();
  // A main-view load failed for a network reason.
  void CountLoadFailure(TLoadFailureReason reason, const std::string& address);
  // The service answers again: the seconds the outage lasted (0 when none was counted).
  double CountServiceReached();

  const std::filesystem::path FProgramFolder;
  TDeployment FDeployment;
  TTerminalWindow* FWindow = nullptr;  // between Start and Stop
  std::unique_ptr<TIniprocess> FIni;
  // The customer display on its serial port (the display unit holds the port).
  TCustomerDisplay FCustomerDisplay;
  bool FDeploymentProblemsShown = false;
  TLoopTimer FHelloCheck;

  TCrashRecovery FCrashRecovery;
  TFormSafeRecovery FFormSafeRecovery;
  TOfflineRetry FOffline;
  TLoopTimer FOfflineTicker;

  TLoopTimer FMetricsTicker;
  const std::chrono::system_clock::time_point FStartedAt = std::chrono::system_clock::now();
  std::int64_t FCrashRecoveries = 0;
  std::map<std::string, std::int64_t> FLoadFailures;
  // While the service cannot be reached: since when. FOfflineBefore: earlier outages.
  std::optional<std::chrono::steady_clock::time_point> FOfflineSince;
  std::chrono::steady_clock::duration FOfflineBefore{};
  // For the status's figures of today: when each crash was recovered, and the outages.
  using TWallTime = std::chrono::system_clock::time_point;
  std::vector<TWallTime> FCrashTimes;
  std::vector<std::pair<TWallTime, TWallTime>> FOfflineSpans;
  std::optional<TWallTime> FOfflineSinceWall;
  std::string FLastFailureKind;
  std::string FLastFailureOrigin;
  TWallTime FLastFailureAt;
  // A failed write is logged once until a write succeeds again.
  bool FMetricsFailing = false;
  // Pages' printing without a dialog: its rules and counts (null before SetUpPrinting).
  std::unique_ptr<TSilentPrinting> FPrinting;
  void FillPrintingStatus(TTerminalStatus& s) const;

  // Last member: the bridge's threads stop before the settings and the display go.
  std::unique_ptr<TPageBridge> FBridge;
};

}  // namespace quillon
