#include "MainLoop.h"

#include <glib.h>

#include <thread>

namespace quillon::test {

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Nothing pending: a short pause, then done is looked at again (what it waits for may come
    // from another thread or process without waking the loop).
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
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
