#include "TTimer.h"

namespace quillon {

void TTimer::SetEnabled(bool enabled) {
  if (FSource) {
    g_source_remove(FSource);
    FSource = 0;
  }
  if (enabled) FSource = g_timeout_add(Interval, &TTimer::Tick, this);
}

gboolean TTimer::Tick(gpointer self) {
  auto* timer = static_cast<TTimer*>(self);
  const guint running = timer->FSource;
  if (timer->OnTimer) timer->OnTimer();
  // The handler may have disabled or restarted the timer; only an untouched source repeats.
  return timer->FSource == running ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace quillon
