#include "LoopTimer.h"

#include <glib.h>

#include <utility>

namespace quillon {

void TLoopTimer::Start(std::chrono::milliseconds interval, std::function<bool()> tick) {
  Stop();
  FTick = std::move(tick);
  FSource = g_timeout_add(static_cast<guint>(interval.count()), Tick, this);
}

void TLoopTimer::Stop() {
  if (FSource) g_source_remove(FSource);
  FSource = 0;
}

int TLoopTimer::Tick(void* self) {
  auto* timer = static_cast<TLoopTimer*>(self);
  // The tick may stop or restart the timer itself: the source it ran for is then gone.
  const unsigned source = timer->FSource;
  auto tick = timer->FTick;
  const bool again = tick && tick();
  if (timer->FSource != source) return G_SOURCE_REMOVE;
  if (!again) timer->FSource = 0;
  return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace quillon
