/*
 * Keeps the state of one outage: a failed or stopped load fills FCurrent, Tick or RetryNow ends
 * the wait, and PageLoaded clears the outage. FFailures outlives a retry, so that failing again at
 * the same address lengthens the pause.
 */
#include "OfflineRetry.h"

#include <algorithm>

namespace quillon {

namespace {

constexpr int kFirstPauseSeconds = 2;
constexpr int kLongestPauseSeconds = 30;

}  // namespace

// Doubles from 2: four failures give 16, five give 32, cut to 30. The loop stops at the limit, so
// a large count cannot overflow.
std::chrono::seconds RetryPause(int failures) {
  int pause = kFirstPauseSeconds;
  for (int i = 1; i < failures && pause < kLongestPauseSeconds; ++i) pause *= 2;
  return std::chrono::seconds(std::min(pause, kLongestPauseSeconds));
}

TOutage TOfflineRetry::Failed(const TLoadFailure& failure, TLoadFailureReason reason,
                              const std::string& safeAddress, TClock::time_point now) {
  if (!FShown || failure.Address != FCurrent.Address) FFailures = 0;
  ++FFailures;
  TOutage outage;
  outage.Address = failure.Address;
  outage.Reason = reason;
  outage.RetryAddress = failure.Address;
  // Tested before the reason: a form that failed over its certificate is still reported as a form.
  if (!failure.WithGet) {
    outage.Kind = TOutageKind::FormNotSent;
    outage.RetryAddress = safeAddress;
  } else if (!RetriedByItself(reason)) {
    outage.Kind = TOutageKind::NotSafe;
  } else {
    outage.Kind = TOutageKind::Unreachable;
    outage.PauseSeconds = static_cast<int>(RetryPause(FFailures).count());
  }
  FCurrent = outage;
  FShown = true;
  FWaiting = outage.PauseSeconds > 0;
  FDue = now + std::chrono::seconds(outage.PauseSeconds);
  return outage;
}

TOutage TOfflineRetry::Stopped(const std::string& address, const std::string& retryAddress) {
  FFailures = 0;
  FCurrent =
      TOutage{TOutageKind::Stopped, address, TLoadFailureReason::NotNetwork, retryAddress, 0};
  FShown = true;
  FWaiting = false;
  return FCurrent;
}

TOfflineRetry::TTick TOfflineRetry::Tick(TClock::time_point now) {
  if (!FWaiting) return {};
  if (now >= FDue) {
    // Cleared before answering, so one due time yields one RetryNow; FShown stays set.
    FWaiting = false;
    return {TStep::RetryNow, 0};
  }
  // Rounded up, so 1.2 s left shows 2 and a wait never shows 0.
  const auto left = std::chrono::ceil<std::chrono::seconds>(FDue - now);
  return {TStep::Wait, static_cast<int>(left.count())};
}

std::string TOfflineRetry::RetryNow() {
  if (!FShown) return "";
  FWaiting = false;
  return FCurrent.RetryAddress;
}

void TOfflineRetry::PageLoaded() {
  FShown = false;
  FWaiting = false;
  FFailures = 0;
  FCurrent = TOutage{};
}

}  // namespace quillon
