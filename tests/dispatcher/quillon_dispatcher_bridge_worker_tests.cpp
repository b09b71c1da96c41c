// The bridge thread: tasks run one at a time in posting order, posting never waits for a
// running task, a stop finishes the queue (or drops it after the limit) and joins, and the
// threads that carry a page call ask to run as soon as they are woken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BridgeWorker.h"
#include "ChannelReader.h"
#include "Gate.h"
#include "ThreadSlice.h"

namespace {

using namespace std::chrono_literals;
using quillon::TBridgeWorker;

// What the tasks did, in the order they did it.
class TLog {
 public:
  void Add(int n) {
    std::lock_guard lock(FMutex);
    FEntries.push_back(n);
  }
  std::vector<int> Entries() {
    std::lock_guard lock(FMutex);
    return FEntries;
  }

 private:
  std::mutex FMutex;
  std::vector<int> FEntries;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i <= to; ++i) r.push_back(i);
  return r;
}

// Opens the gate from another thread once the worker has begun to stop.
std::thread OpenWhenStopping(TBridgeWorker& worker, TGate& gate) {
  return std::thread([&worker, &gate] {
    while (!worker.Stopping()) std::this_thread::sleep_for(1ms);
    gate.Open();
  });
}

TEST(BridgeWorker, RunsEveryTaskInPostingOrder) {
  TLog log;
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
  TGate gate;
  TLog log;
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
  TGate gate;
  TLog log;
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
  TGate gate;
  TLog log;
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
  TLog log;
  TBridgeWorker worker;
  worker.Post([&log] { log.Add(1); });
  EXPECT_EQ(worker.Stop(), 0u);
  worker.Post([&log] { log.Add(2); });
  EXPECT_EQ(worker.Stop(), 0u);
  EXPECT_TRUE(worker.Stopping());
  EXPECT_EQ(log.Entries(), std::vector<int>{1});
}

TEST(BridgeWorker, ATaskThatThrowsEndsAloneAndTheThreadGoesOn) {
  TLog log;
  TBridgeWorker worker;
  worker.Post([&log] { log.Add(1); });
  worker.Post([] { throw std::runtime_error("task failed"); });
  worker.Post([] { throw 42; });
  worker.Post([&log] { log.Add(2); });
  worker.Post({});  // an empty task is not queued
  worker.Stop();
  EXPECT_EQ(log.Entries(), (std::vector<int>{1, 2}));
}

// RunOrPost (the channel reader's hand-over): on the calling thread when the worker is idle,
// queued behind anything queued or running, never two tasks at once, and a stop waits for it.
TEST(BridgeWorker, RunOrPostRunsHereOnlyWhenIdleAndKeepsTheOrder) {
  TLog log;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  const auto task = [&](int n) {
    return [&log, &inside, &overlaps, n] {
      if (inside.fetch_add(1) != 0) ++overlaps;
      log.Add(n);
      std::this_thread::yield();
      inside.fetch_sub(1);
    };
  };
  TBridgeWorker worker;
  // Idle: runs before RunOrPost returns, on this thread.
  std::thread::id ranOn;
  worker.RunOrPost([&] {
    ranOn = std::this_thread::get_id();
    log.Add(0);
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(log.Entries(), (std::vector<int>{0}));

  // Busy on the worker's thread: queued behind the running task and the queue.
  TGate gate;
  worker.Post([&gate, &log] {
    gate.Wait();
    log.Add(1);
  });
  ASSERT_TRUE(gate.WaitArrived());
  worker.RunOrPost(task(2));  // nothing queued, but a task runs
  EXPECT_EQ(log.Entries(), (std::vector<int>{0})) << "RunOrPost ran a task while one ran";
  worker.RunOrPost(task(3));
  gate.Open();

  // Two threads at once, one posting and one running here when it can: one task at a time,
  // each thread's tasks in its own order.
  std::thread poster([&] {
    for (int i = 100; i < 2100; ++i) worker.Post(task(i));
  });
  for (int i = 10000; i < 12000; ++i) worker.RunOrPost(task(i));
  poster.join();

  // A task run on another thread that is still running when the stop comes is waited for.
  for (int i = 0; i < 3000 && log.Entries().size() < 4004; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(50ms);
  TGate last;
  std::thread::id lastRanOn;
  std::thread reader([&] {
    worker.RunOrPost([&] {
      lastRanOn = std::this_thread::get_id();
      last.Wait();
      log.Add(99999);
    });
  });
  ASSERT_TRUE(last.WaitArrived());
  EXPECT_EQ(lastRanOn, reader.get_id());
  std::thread opener([&] {
    while (!worker.Stopping()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);
    last.Open();
  });
  worker.Stop();
  const auto entries = log.Entries();
  opener.join();
  reader.join();
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(std::vector<int>(entries.begin(), entries.begin() + 4), (std::vector<int>{0, 1, 2, 3}));
  std::vector<int> posted, here;
  for (int n : entries) {
    if (n >= 100 && n < 2100) posted.push_back(n);
    if (n >= 10000 && n < 12000) here.push_back(n);
  }
  EXPECT_EQ(posted, Range(100, 2099));
  EXPECT_EQ(here, Range(10000, 11999));
  EXPECT_EQ(entries.back(), 99999) << "the stop returned before the task run here ended";
}

// A task posted while another runs on a caller's thread is run once that one ends, with no
// further post to wake the bridge thread: the display's last amount must not wait for the next.
TEST(BridgeWorker, ATaskPostedDuringAnInlineTaskRunsWhenItEnds) {
  TBridgeWorker worker;
  std::mutex mutex;
  std::condition_variable ran;
  int done = 0;
  const auto task = [&] {
    std::lock_guard lock(mutex);
    ++done;
    ran.notify_all();
  };
  const auto waitFor = [&](int count) {
    std::unique_lock lock(mutex);
    return ran.wait_for(lock, 30s, [&] { return done >= count; });
  };
  // The bridge thread has run a task: it now waits for the next.
  worker.Post(task);
  ASSERT_TRUE(waitFor(1));
  TGate gate;
  std::thread caller([&] { worker.RunOrPost([&gate] { gate.Wait(); }); });
  ASSERT_TRUE(gate.WaitArrived());
  worker.Post(task);
  gate.Open();
  caller.join();
  EXPECT_TRUE(waitFor(2)) << "the queued task waited for another post";
}

// The id of this process's thread called `name`, or 0 when none is (yet).
int ThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return std::stoi(task.path().filename().string());
  }
  return 0;
}

int WaitForThread(const std::string& name) {
  int tid = 0;
  for (int i = 0; i < 3000 && tid == 0; ++i) {
    tid = ThreadNamed(name);
    if (tid == 0) std::this_thread::sleep_for(1ms);
  }
  return tid;
}

// Both threads that carry a page's call to the display ask to run as soon as they are woken.
TEST(BridgeWorker, TheBridgeThreadsAskForAShortSlice) {
  if (quillon::CurrentSlice() == 0us) GTEST_SKIP() << "this kernel reports no time slices";
  TBridgeWorker worker;
  quillon::TBridgeBacklog backlog;
  quillon::TChannelReader channels(
      {"http://good.test"}, backlog,
      [](quillon::TViewKey, quillon::TChannelId, quillon::TBridgeMessage, quillon::TBridgeJudgement,
         std::size_t, bool) {});
  for (const char* name : {TBridgeWorker::kThreadName, "bridge-channels"}) {
    const int tid = WaitForThread(name);
    ASSERT_NE(tid, 0) << name;
    // The name is set first; the request follows at once.
    std::chrono::microseconds slice{};
    for (int i = 0; i < 3000 && slice != quillon::kShortSlice; ++i) {
      slice = quillon::CurrentSlice(tid);
      if (slice != quillon::kShortSlice) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(slice, quillon::kShortSlice) << name;
  }
}

}  // namespace
