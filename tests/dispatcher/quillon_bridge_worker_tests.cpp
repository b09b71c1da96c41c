// The bridge thread: tasks run one at a time in posting order, posting never waits for a
// running task, and a stop finishes the queue (or drops it after the limit) and joins.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BridgeWorker.h"
#include "Gate.h"

namespace {

using namespace std::chrono_literals;
using quillon::TBridgeWorker;

// What the tasks did, in the order they did it.
class Log {
 public:
  void Add(int n) {
    std::lock_guard lock(mutex_);
    entries_.push_back(n);
  }
  std::vector<int> Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> entries_;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

// Opens the gate from another thread once the worker has begun to stop.
std::thread OpenWhenStopping(TBridgeWorker& worker, Gate& gate) {
  return std::thread([&worker, &gate] {
    while (!worker.Stopping()) std::this_thread::sleep_for(1ms);
    gate.Open();
  });
}

TEST(BridgeWorker, RunsEveryTaskInPostingOrder) {
  Log log;
  std::vector<std::thread::id> threads;
  {
    TBridgeWorker worker;
    for (int i = 1; i <= 10000; ++i)
      worker.Post([&log, &threads, i] {
        log.Add(i);
        if (i == 1 || i == 10000) threads.push_back(std::this_thread::get_id());
      });
    EXPECT_EQ(worker.Stop(), 0u);
  }
  EXPECT_EQ(log.Entries(), Range(1, 10000));
  ASSERT_EQ(threads.size(), 2u);
  EXPECT_EQ(threads[0], threads[1]);
  EXPECT_NE(threads[0], std::this_thread::get_id());
}

TEST(BridgeWorker, PostReturnsWhileATaskIsRunning) {
  TBridgeWorker worker;
  Gate gate;
  Log log;
  bool openedByTest = false;
  worker.Post([&] { openedByTest = gate.Wait(); });
  ASSERT_TRUE(gate.WaitArrived());
  for (int i = 1; i <= 1000; ++i) worker.Post([&log, i] { log.Add(i); });
  EXPECT_TRUE(log.Entries().empty());  // still held at the gate
  gate.Open();
  worker.Stop();
  EXPECT_TRUE(openedByTest) << "posting waited for the running task";
  EXPECT_EQ(log.Entries(), Range(1, 1000));
}

TEST(BridgeWorker, StopFinishesTheQueueWithinTheLimit) {
  TBridgeWorker worker;
  Gate gate;
  Log log;
  worker.Post([&] { gate.Wait(); });
  ASSERT_TRUE(gate.WaitArrived());
  for (int i = 1; i <= 50; ++i) worker.Post([&log, i] { log.Add(i); });
  std::thread opener = OpenWhenStopping(worker, gate);
  EXPECT_EQ(worker.Stop(60s), 0u);
  opener.join();
  EXPECT_EQ(log.Entries(), Range(1, 50));
}

TEST(BridgeWorker, StopDropsWhatIsLeftAfterTheLimit) {
  TBridgeWorker worker;
  Gate gate;
  Log log;
  bool runningTaskFinished = false;
  worker.Post([&] {
    gate.Wait();
    runningTaskFinished = true;
  });
  ASSERT_TRUE(gate.WaitArrived());
  for (int i = 1; i <= 50; ++i) worker.Post([&log, i] { log.Add(i); });
  std::thread opener = OpenWhenStopping(worker, gate);
  EXPECT_EQ(worker.Stop(0ms), 50u);
  opener.join();
  EXPECT_TRUE(runningTaskFinished) << "the running task is not cut short";
  EXPECT_TRUE(log.Entries().empty());
}

TEST(BridgeWorker, NothingRunsAfterStop) {
  Log log;
  TBridgeWorker worker;
  worker.Post([&log] { log.Add(1); });
  EXPECT_EQ(worker.Stop(), 0u);
  worker.Post([&log] { log.Add(2); });
  EXPECT_EQ(worker.Stop(), 0u);
  EXPECT_TRUE(worker.Stopping());
  EXPECT_EQ(log.Entries(), std::vector<int>{1});
}

TEST(BridgeWorker, ATaskThatThrowsEndsAloneAndTheThreadGoesOn) {
  Log log;
  TBridgeWorker worker;
  worker.Post([&log] { log.Add(1); });
  worker.Post([] { throw std::runtime_error("task failed"); });
  worker.Post([] { throw 42; });
  worker.Post([&log] { log.Add(2); });
  worker.Post({});  // an empty task is not queued
  worker.Stop();
  EXPECT_EQ(log.Entries(), (std::vector<int>{1, 2}));
}

}  // namespace
