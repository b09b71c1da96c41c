// Outages of the main view: when a page cannot be fetched for a network reason, or keeps
// stopping, the view shows a page of the program's own in its place. Network failures of a
// page fetched with GET are tried again by themselves with growing pauses; the status bar
// counts down. A form is never sent again by itself, and a load started meanwhile is never
// replaced by a try.
#include <glibmm/main.h>

#include "JournalEvent.h"
#include "LoadFailureReason.h"
#include "OfflinePage.h"
#include "SupportLog.h"
#include "Translation.h"
#include "uQuillon.h"

namespace {

constexpr unsigned kTickMs = 1000;

}  // namespace

void TQuillonFrm::Chromium1LoadFailed(quillon::TChromium&, quillon::TBrowser browser,
                                      const quillon::TLoadFailure& failure, bool& handled) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  const auto reason = quillon::ClassifyLoadFailure(failure);
  if (reason == quillon::TLoadFailureReason::NotNetwork) return;
  CountLoadFailure(reason, failure.Address);
  const auto outage =
      FOffline.Failed(failure, reason, SafeAddress(), quillon::TOfflineRetry::TClock::now());
  // One line per outage, not one per try.
  if (FOffline.Failures() == 1)
    quillon::LogJournalEvent(quillon::TJournalEvent::ServiceUnreachable,
                             quillon::UnreachableLogText(failure, reason),
                             {{"KIND", quillon::LoadFailureKind(reason)}});
  ShowOutage(outage);
  handled = true;
}

void TQuillonFrm::ShowOutage(const quillon::TOutage& outage) {
  // The page stands in for what Retry loads, so a reload or a step back to it loads that.
  Chromium1.LoadOwnPage(quillon::OfflinePageHtml(outage), outage.RetryAddress);
  ShowStatusText(quillon::OfflineStatusText(outage, outage.PauseSeconds));
  if (FOffline.Waiting() && !FOfflineTicker.connected())
    FOfflineTicker =
        Glib::signal_timeout().connect(sigc::mem_fun(*this, &TQuillonFrm::OfflineTick), kTickMs);
  KeepKeyboardInPage();
}

bool TQuillonFrm::OfflineTick() {
  // A load started meanwhile (an address the operator entered, a reload, the page's own
  // navigation) is never replaced: its end closes or renews the outage, and a try that falls
  // due meanwhile waits until the view is idle again.
  if (Chromium1.IsLoading()) return true;
  const auto tick = FOffline.Tick(quillon::TOfflineRetry::TClock::now());
  switch (tick.Step) {
    case quillon::TOfflineRetry::TStep::Wait:
      ShowStatusText(quillon::OfflineStatusText(FOffline.Current(), tick.SecondsLeft));
      return true;
    case quillon::TOfflineRetry::TStep::RetryNow:
      TryAgain(FOffline.Current().RetryAddress);
      break;
    case quillon::TOfflineRetry::TStep::Idle:
      break;
  }
  FOfflineTicker.disconnect();
  return false;
}

void TQuillonFrm::Chromium1OwnPageAction(quillon::TChromium&, const std::string& action) {
  if (action != quillon::kOwnPageRetryAction) return;
  const std::string address = FOffline.RetryNow();
  if (address.empty()) return;
  FOfflineTicker.disconnect();
  TryAgain(address);
}

void TQuillonFrm::TryAgain(const std::string& address) {
  ShowStatusText(quillon::RetryingStatusText(address));
  Chromium1.LoadURL(address);
}

void TQuillonFrm::OutageOver(const std::string& loaded) {
  if (!FOffline.Shown()) return;
  const double offline = CountServiceReached();
  quillon::LogJournalEvent(
      quillon::TJournalEvent::ServiceReached,
      loaded + " loaded; the outage shown for " + FOffline.Current().Address + " is over",
      {{"OFFLINE_SECONDS", std::to_string(static_cast<long long>(offline))}});
  FOffline.PageLoaded();
  FOfflineTicker.disconnect();
  ShowStatusText(_("The service answers again."));
}

void TQuillonFrm::ShowStoppedPage() {
  FOfflineTicker.disconnect();
  ShowOutage(FOffline.Stopped(Chromium1.DocumentURL(), SafeAddress()));
}

std::string TQuillonFrm::SafeAddress() const {
  const auto plan = FFormSafeRecovery.Plan();
  if (plan.Action == quillon::TFormSafeRecovery::TAction::Nothing) return FDeployment.StartPageUrl;
  return plan.Address;
}
