#include "ThreadSlice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace quillon {

namespace {

// The kernel's scheduling attributes (sched_setattr(2)); the C library has no wrapper.
struct TSchedAttr {
  std::uint32_t size;
  std::uint32_t sched_policy;
  std::uint64_t sched_flags;
  std::int32_t sched_nice;
  std::uint32_t sched_priority;
  std::uint64_t sched_runtime;
  std::uint64_t sched_deadline;
  std::uint64_t sched_period;
};

constexpr std::uint64_t kFlagResetOnFork = 0x01;

bool ReadAttr(TSchedAttr& attr, int thread = 0) {
  attr = {};
  return syscall(SYS_sched_getattr, thread, &attr, sizeof attr, 0) == 0;
}

}  // namespace

bool RequestShortSlice(std::chrono::microseconds slice) {
  TSchedAttr attr;
  if (!ReadAttr(attr) || attr.sched_policy != SCHED_OTHER) return false;
  attr.size = sizeof attr;
  // Only the reset-on-fork flag belongs to the request; the nice value is passed back as read.
  attr.sched_flags &= kFlagResetOnFork;
  attr.sched_runtime = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(slice).count());
  return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

std::chrono::microseconds CurrentSlice(int thread) {
  TSchedAttr attr;
  if (!ReadAttr(attr, thread)) return {};
  return std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::nanoseconds(attr.sched_runtime));
}

}  // namespace quillon
