// The main view's crashes and outages. A page whose web process died is loaded again, a few
// times a minute at most, never sending a form again; then the program's own stopped page
// stands in. When a page cannot be fetched for a network reason the program's own outage
// page stands in; a page fetched with GET is tried again by itself with growing pauses while
// the status bar counts down. A form is never sent again by itself, and a load started
// meanwhile is never replaced by a try.
#include <chrono>

#include "JournalEvent.h"
#include "LoadFailureReason.h"
#include "OfflinePage.h"
#include "SupportLog.h"
#include "Terminal.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

namespace {

constexpr std::chrono::milliseconds kTick{1000};

}  // namespace

bool TTerminal::MainViewProcessEnded(TCefTerminationStatus status) {
  if (FBridge) FBridge->MainViewProcessEnded();  // a new web process says hello again
  // Ended on purpose (the program closing the view): nothing to recover.
  if (status == TCefTerminationStatus::TS_PROCESS_WAS_KILLED || !FWindow) return false;
  // The program's own page comes back in a new web process as it was, its Retry and countdown
  // going on; it is no crash of the service's page. It is loaded once the engine is done with
  // the process that ended.
  if (FWindow->OwnPageWanted() && FOffline.Shown()) {
    SupportLog(TLogLevel::Info, "own-page-shown-again",
               "the web process of the program's own page stopped; it is shown again");
    FWindow->Post([this] {
      if (FWindow && FWindow->OwnPageWanted() && FOffline.Shown()) ShowOutage(FOffline.Current());
    });
    return false;
  }
  const char* why =
      status == TCefTerminationStatus::TS_PROCESS_OOM ? "ran out of memory" : "stopped";
  const std::string reason =
      status == TCefTerminationStatus::TS_PROCESS_OOM ? "out_of_memory" : "crashed";
  if (!FCrashRecovery.ShouldReload(TCrashRecovery::TClock::now())) {
    LogJournalEvent(
        TJournalEvent::CrashGaveUp,
        std::string("the web process ") + why + " again too soon; the page is not reloaded",
        {{"REASON", reason}, {"CRASH_RECOVERIES", std::to_string(FCrashRecoveries)}});
    ShowStoppedPage();
    return false;
  }
  ++FCrashRecoveries;
  FCrashTimes.push_back(std::chrono::system_clock::now());
  // Only what may be fetched again is: a form's answer is replaced by the page before it.
  const auto plan = FFormSafeRecovery.Plan();
  LogJournalEvent(TJournalEvent::CrashRecovered,
                  std::string("the web process ") + why +
                      (plan.Action == TFormSafeRecovery::TAction::LoadLastGet
                           ? "; the page before the form's answer is loaded"
                           : "; the page is reloaded"),
                  {{"REASON", reason}, {"CRASH_RECOVERIES", std::to_string(FCrashRecoveries)}});
  if (plan.Action == TFormSafeRecovery::TAction::LoadLastGet) {
    FWindow->ShowStatusText(FormatText(_("The page stopped working. It was the answer to a form, "
                                         "which is not sent again; loading %s instead."),
                                       plan.Address.c_str()));
    FWindow->LoadAddress(plan.Address);
  } else {
    FWindow->ShowStatusText(_("The page stopped working and is being reloaded."));
    FWindow->ReloadPage();
  }
  return true;
}

void TTerminal::MainViewCommitted(const std::string& url, bool fetchedWithGet) {
  FFormSafeRecovery.Committed(url, fetchedWithGet);
  OutageOver(url);
}

bool TTerminal::MainViewLoadFailed(const TLoadFailure& failure) {
  const auto reason = ClassifyLoadFailure(failure);
  if (reason == TLoadFailureReason::NotNetwork || !FWindow) return false;
  CountLoadFailure(reason, failure.Address);
  const auto outage = FOffline.Failed(failure, reason, SafeAddress(), TOfflineRetry::TClock::now());
  // One line per outage, not one per try.
  if (FOffline.Failures() == 1)
    LogJournalEvent(TJournalEvent::ServiceUnreachable, UnreachableLogText(failure, reason),
                    {{"KIND", LoadFailureKind(reason)}});
  ShowOutage(outage);
  return true;
}

void TTerminal::ShowOutage(const TOutage& outage) {
  // The page stands in for what Retry loads, so a reload or a step back to it loads that.
  FWindow->ShowOwnPage(OfflinePageHtml(outage), outage.RetryAddress);
  FWindow->ShowStatusText(OfflineStatusText(outage, outage.PauseSeconds));
  if (FOffline.Waiting() && !FOfflineTicker.Running())
    FOfflineTicker.Start(kTick, [this] { return OfflineTick(); });
}

bool TTerminal::OfflineTick() {
  if (!FWindow) return false;
  // A load started meanwhile (an address the operator entered, a reload, the page's own
  // navigation) is never replaced: its end closes or renews the outage, and a try that falls
  // due meanwhile waits until the view is idle again.
  if (FWindow->MainViewLoading()) return true;
  const auto tick = FOffline.Tick(TOfflineRetry::TClock::now());
  switch (tick.Step) {
    case TOfflineRetry::TStep::Wait:
      FWindow->ShowStatusText(OfflineStatusText(FOffline.Current(), tick.SecondsLeft));
      return true;
    case TOfflineRetry::TStep::RetryNow:
      // The try's failure may start the countdown anew.
      FOfflineTicker.Stop();
      TryAgain(FOffline.Current().RetryAddress);
      break;
    case TOfflineRetry::TStep::Idle:
      break;
  }
  return false;
}

void TTerminal::OwnPageAction(const std::string& action) {
  if (action != kOwnPageRetryAction || !FWindow) return;
  const std::string address = FOffline.RetryNow();
  if (address.empty()) return;
  FOfflineTicker.Stop();
  TryAgain(address);
}

void TTerminal::TryAgain(const std::string& address) {
  FWindow->ShowStatusText(RetryingStatusText(address));
  FWindow->LoadAddress(address);
}

void TTerminal::OutageOver(const std::string& loaded) {
  if (!FOffline.Shown()) return;
  const double offline = CountServiceReached();
  LogJournalEvent(
      TJournalEvent::ServiceReached,
      loaded + " loaded; the outage shown for " + FOffline.Current().Address + " is over",
      {{"OFFLINE_SECONDS", std::to_string(static_cast<long long>(offline))}});
  FOffline.PageLoaded();
  FOfflineTicker.Stop();
  if (FWindow) FWindow->ShowStatusText(_("The service answers again."));
}

void TTerminal::ShowStoppedPage() {
  FOfflineTicker.Stop();
  ShowOutage(FOffline.Stopped(FWindow->MainViewDocumentUri(), SafeAddress()));
}

std::string TTerminal::SafeAddress() const {
  const auto plan = FFormSafeRecovery.Plan();
  if (plan.Action == TFormSafeRecovery::TAction::Nothing) return FDeployment.StartPageUrl;
  return plan.Address;
}

}  // namespace quillon
