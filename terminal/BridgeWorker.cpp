#include "BridgeWorker.h"

#include <utility>

namespace quillon {

TBridgeWorker::TBridgeWorker() : FThread([this] { Run(); }) {}

TBridgeWorker::~TBridgeWorker() {
  Stop();
}

void TBridgeWorker::Post(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(FLock);
    if (FStopping) return;
    FQueue.push_back(std::move(task));
  }
  FWake.notify_one();
}

std::size_t TBridgeWorker::Stop(std::chrono::milliseconds limit) {
  std::lock_guard stopLock(FStopLock);
  if (!FThread.joinable()) return 0;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    FDeadline = std::chrono::steady_clock::now() + limit;
  }
  FWake.notify_one();
  FThread.join();
  std::lock_guard lock(FLock);
  return FDropped;
}

bool TBridgeWorker::Stopping() const {
  std::lock_guard lock(FLock);
  return FStopping;
}

void TBridgeWorker::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(FLock);
      FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
      if (FQueue.empty()) return;  // stopping with nothing left
      if (FStopping && std::chrono::steady_clock::now() >= FDeadline) {
        FDropped = FQueue.size();
        FQueue.clear();
        return;
      }
      task = std::move(FQueue.front());
      FQueue.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Nothing may leave the thread; the task's owner reports its own failures.
    }
  }
}

}  // namespace quillon
