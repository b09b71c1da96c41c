#include "BridgeWorker.h"

#include <pthread.h>

#include <utility>

#include "ThreadSlice.h"

namespace quillon {

TBridgeWorker::TBridgeWorker()
    : FThread([this] {
        pthread_setname_np(pthread_self(), kThreadName);
        // A task is a few microseconds' work that someone waits for (a display message).
        RequestShortSlice();
        Run();
      }) {}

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

void TBridgeWorker::RunOrPost(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(FLock);
    if (FStopping) return;
    if (FBusy || !FQueue.empty()) {
      FQueue.push_back(std::move(task));
      FWake.notify_one();
      return;
    }
    FBusy = true;
  }
  RunTask(task);
  bool waited;
  {
    std::lock_guard lock(FLock);
    FBusy = false;
    waited = !FQueue.empty() || FStopping;
  }
  // Tasks posted meanwhile wait for FBusy; so does a stop. Nobody else does: waking the
  // thread for nothing would cost each inline task a wake-up.
  if (waited) FWake.notify_all();
}

void TBridgeWorker::RunTask(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    // Nothing may leave the thread; the task's owner reports its own failures.
  }
}

std::size_t TBridgeWorker::Stop(std::chrono::milliseconds limit) {
  std::lock_guard stopLock(FStopLock);
  if (!FThread.joinable()) return 0;
  {
    std::lock_guard lock(FLock);
    FStopping = true;
    FDeadline = std::chrono::steady_clock::now() + limit;
  }
  FWake.notify_all();
  FThread.join();
  // A task run through RunOrPost is finished too.
  std::unique_lock lock(FLock);
  FWake.wait(lock, [this] { return !FBusy; });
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
      FWake.wait(lock,
                 [this] { return (FStopping && FQueue.empty()) || (!FQueue.empty() && !FBusy); });
      if (FQueue.empty()) return;  // stopping with nothing left
      if (FStopping && std::chrono::steady_clock::now() >= FDeadline) {
        FDropped = FQueue.size();
        FQueue.clear();
        return;
      }
      task = std::move(FQueue.front());
      FQueue.pop_front();
      FBusy = true;
    }
    RunTask(task);
    {
      std::lock_guard lock(FLock);
      FBusy = false;
    }
  }
}

}  // namespace quillon
