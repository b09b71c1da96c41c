#pragma once
// A gate a task can wait at until the test opens it. The wait gives up after a long time
// so that a fault shows as a failed expectation instead of a hung test.
#include <chrono>
#include <condition_variable>
#include <mutex>

class Gate {
 public:
  // Called by the waiting task: tells the test it arrived and waits until opened. False
  // when the gate was never opened.
  bool Wait() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  // Waits until a task is at the gate (or gives up after a long time).
  bool WaitArrived() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return arrived_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};
