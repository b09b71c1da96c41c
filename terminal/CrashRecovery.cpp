/*
 * Keeps the times of granted reloads, oldest first; refusals are not recorded, so they never
 * lengthen the wait.
 */
#include "CrashRecovery.h"

namespace quillon {

bool TCrashRecovery::ShouldReload(TClock::time_point now) {
  while (!FReloads.empty() && now - FReloads.front() >= FWindow) FReloads.pop_front();
  if (static_cast<int>(FReloads.size()) >= FMaxReloads) return false;
  FReloads.push_back(now);
  return true;
}

}  // namespace quillon
