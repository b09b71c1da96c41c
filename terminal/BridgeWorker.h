#pragma once
// One thread that runs posted tasks one at a time, in posting order. Posting never waits for
// a task: it appends to an unbounded queue under a lock that is held only for the append.
// A thread that may wait for a task (never the window's) can instead have a task run at once
// on itself when nothing is queued or running (RunOrPost): one thread wake-up fewer, the same
// order, and still one task at a time.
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
  // The thread's name, as traces and `ps -L` show it.
  static constexpr const char* kThreadName = "bridge-worker";

  // Queues a task; any thread. Ignored once Stop has begun. A task should not throw; one that
  // does ends without effect on the tasks after it.
  void Post(std::function<void()> task);
  // Runs the task on the calling thread, before returning, when no task is queued or running;
  // otherwise queues it as Post does. Ignored once Stop has begun. Any thread that may wait
  // for a task's whole length.
  void RunOrPost(std::function<void()> task);

  // Lets the queued tasks run until the queue is empty or `limit` has passed, drops the
  // tasks still queued then, and joins the thread: when Stop returns no task runs any more.
  // A running task (on the thread or through RunOrPost) is never cut short, so the wait can
  // exceed `limit` by that task's own length. Returns how many tasks were dropped. Later calls
  // do nothing and return 0.
  // Not from a task (the thread cannot join itself).
  std::size_t Stop(std::chrono::milliseconds limit = kDefaultStopLimit);

  // True once Stop has begun.
  bool Stopping() const;

 private:
  void Run();
  static void RunTask(const std::function<void()>& task);

  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FQueue;
  bool FBusy = false;  // a task is running, on the thread or through RunOrPost
  bool FStopping = false;
  std::chrono::steady_clock::time_point FDeadline;
  std::size_t FDropped = 0;
  std::mutex FStopLock;  // one Stop at a time
  std::thread FThread;   // last: starts once the members above exist
};

}  // namespace quillon
