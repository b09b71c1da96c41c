#pragma once
// One thread that runs posted tasks one at a time, in posting order. Posting never waits for
// a task: it appends to an unbounded queue under a lock that is held only for the append.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quillon {

class TBridgeWorker {
 public:
  // Starts the thread.
  TBridgeWorker();
  // Stops with kDefaultStopLimit unless Stop has run.
  ~TBridgeWorker();
  TBridgeWorker(const TBridgeWorker&) = delete;
  TBridgeWorker& operator=(const TBridgeWorker&) = delete;

  static constexpr std::chrono::milliseconds kDefaultStopLimit{3000};

  // Queues a task; any thread. Ignored once Stop has begun. A task should not throw; one that
  // does ends without effect on the tasks after it.
  void Post(std::function<void()> task);

  // Lets the queued tasks run until the queue is empty or `limit` has passed, drops the
  // tasks still queued then, and joins the thread: when Stop returns no task runs any more.
  // A running task is never cut short, so the wait can exceed `limit` by that task's own
  // length. Returns how many tasks were dropped. Later calls do nothing and return 0.
  // Not from a task (the thread cannot join itself).
  std::size_t Stop(std::chrono::milliseconds limit = kDefaultStopLimit);

  // True once Stop has begun.
  bool Stopping() const;

 private:
  void Run();

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FQueue;
  bool FStopping = false;
  std::chrono::steady_clock::time_point FDeadline;
  std::size_t FDropped = 0;
  std::mutex FStopLock;  // one Stop at a time
  std::thread FThread;   // last: starts once the members above exist
};

}  // namespace quillon
