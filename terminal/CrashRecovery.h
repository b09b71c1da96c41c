#pragma once
// When the page's web process dies, the window reloads the page, but only a few times within
// a time window, so a page that crashes the engine every time does not loop for ever. The
// terminal reloads twice within a minute: at the third crash the operator is told at once
// (the stopped page with Retry) rather than kept waiting through more reloads.
#include <chrono>
#include <deque>

namespace quillon {

class TCrashRecovery {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TCrashRecovery(int maxReloads = 2, TClock::duration window = std::chrono::seconds(60))
      : FMaxReloads(maxReloads), FWindow(window) {}

  // Called for each crash: true when the page should be reloaded (the reload is counted).
  bool ShouldReload(TClock::time_point now);

 private:
  int FMaxReloads;
  TClock::duration FWindow;
  std::deque<TClock::time_point> FReloads;
};

}  // namespace quillon
