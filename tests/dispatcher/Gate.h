#pragma once
// A gate a task can wait at until the test opens it. The wait gives up after a long time
// so that a fault shows as a failed expectation instead of a hung test.
#include <chrono>
#include <condition_variable>
#include <mutex>

class TGate {
 public:
  // Called by the waiting task: tells the test it arrived and waits until opened. False
  // when the gate was never opened.
  bool Wait() {
    std::unique_lock lock(FMutex);
    FArrived = true;
    FChanged.notify_all();
    return FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FOpen; });
  }
  // Waits until a task is at the gate (or gives up after a long time).
  bool WaitArrived() {
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::seconds(30), [this] { return FArrived; });
  }
  void Open() {
    std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FArrived = false;
  bool FOpen = false;
};
