#pragma once
// What the main view does while the service cannot be reached: which page of the program's
// own it shows (the outage), when it tries the failed address again by itself, and what the
// page's "Retry now" button loads. Pauses between tries grow 2, 4, 8, 16 and then stay at
// 30 seconds. A form is never sent again by itself: after a failed form, and after the page
// kept stopping, only the operator's Retry loads anything, and what it loads is fetched
// with GET.
#include <chrono>
#include <string>

#include "LoadFailureReason.h"
#include "OwnPageTypes.h"

namespace quillon {

// The pause before the next try after failures failed tries in a row (1 or more).
std::chrono::seconds RetryPause(int failures);

enum class TOutageKind {
  Unreachable,  // a page could not be fetched: tried again by itself
  NotSafe,      // the certificate was not accepted, or no secure connection: only Retry
  FormNotSent,  // a form could not be sent: never sent again by itself
  Stopped,      // the page kept stopping (its web process died too often)
};

struct TOutage {
  TOutageKind Kind = TOutageKind::Unreachable;
  std::string Address;  // the address that could not be reached, or the page that stopped
  TLoadFailureReason Reason = TLoadFailureReason::NotNetwork;
  std::string RetryAddress;  // what "Retry now" loads
  int PauseSeconds = 0;      // until the next try by itself; 0 when there is none
};

class TOfflineRetry {
 public:
  using TClock = std::chrono::steady_clock;

  // A main-frame load failed for reason (not NotNetwork). safeAddress is the page to go back
  // to when the load was sending a form (the last page fetched with GET, or the start page).
  // Failures of the same address in a row lengthen the pause; another address starts anew.
  TOutage Failed(const TLoadFailure& failure, TLoadFailureReason reason,
                 const std::string& safeAddress, TClock::time_point now);
  // The page at address kept stopping; Retry loads retryAddress (fetched with GET).
  TOutage Stopped(const std::string& address, const std::string& retryAddress);

  enum class TStep { Idle, Wait, RetryNow };
  struct TTick {
    TStep Step = TStep::Idle;
    int SecondsLeft = 0;  // Wait: whole seconds until the try, rounded up
  };
  // Called about once a second while waiting: Wait with the seconds left, then RetryNow once
  // when the try is due (the caller loads Current().RetryAddress), then Idle until the next
  // failure.
  TTick Tick(TClock::time_point now);
  // The operator pressed "Retry now": the address to load (nothing when no outage is shown).
  std::string RetryNow();
  // A page of the service committed: the outage is over.
  void PageLoaded();

  bool Waiting() const { return FWaiting; }
  bool Shown() const { return FShown; }
  const TOutage& Current() const { return FCurrent; }
  // Failed tries of the current address in a row.
  int Failures() const { return FFailures; }

 private:
  TOutage FCurrent;
  bool FShown = false;
  bool FWaiting = false;
  TClock::time_point FDue;
  int FFailures = 0;
};

}  // namespace quillon
