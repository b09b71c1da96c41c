// Short time slices for the threads that carry a page's call to the display: granted on the
// normal policy, and nothing else of the thread changes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ThreadSlice.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Runs `body` on a thread of its own, so its scheduling changes end with it.
template <typename F>
void OnOwnThread(F body) {
  std::thread(body).join();
}

TEST(ThreadSlice, AThreadOnTheNormalPolicyGetsItsSliceAndKeepsItsNiceValue) {
  OnOwnThread([] {
    const bool reported = CurrentSlice() > 0us;  // kernels before 6.12 report no slice
    ASSERT_EQ(setpriority(PRIO_PROCESS, gettid(), 5), 0);
    EXPECT_TRUE(RequestShortSlice());
    EXPECT_EQ(getpriority(PRIO_PROCESS, gettid()), 5);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    if (reported) {
      EXPECT_EQ(CurrentSlice(), kShortSlice);
    }
  });
}

TEST(ThreadSlice, AThreadOnAnotherPolicyIsLeftAlone) {
  OnOwnThread([] {
    const sched_param none{};
    ASSERT_EQ(sched_setscheduler(0, SCHED_BATCH, &none), 0);
    const auto before = CurrentSlice();
    EXPECT_FALSE(RequestShortSlice());
    EXPECT_EQ(sched_getscheduler(0), SCHED_BATCH);
    EXPECT_EQ(CurrentSlice(), before);
  });
}

}  // namespace
}  // namespace quillon
