#include "MainLoop.h"

#include <glib.h>

namespace quillon::test {

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // A ticking source keeps the blocking iteration from sleeping past the limit, and looks at
  // done again when what it waits for comes from another thread.
  const guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void RunFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, span * 2);
}

void RunPending() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace quillon::test
