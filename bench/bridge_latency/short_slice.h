// The benchmarks' own request for the kernel's shortest time slice (6.12 and later; older
// kernels ignore it), as the terminal's bridge threads make it: a thread woken for a few
// microseconds of work then runs at once. Threads on another policy than the normal one are
// left alone; the nice value is passed back as read.
#pragma once

#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

struct bench_sched_attr {
  uint32_t size, policy;
  uint64_t flags;
  int32_t nice;
  uint32_t priority;
  uint64_t runtime, deadline, period;
};

static inline void bench_short_slice(void) {
  struct bench_sched_attr attr;
  memset(&attr, 0, sizeof attr);
  if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.policy != 0) return;
  attr.size = sizeof attr;
  attr.flags = 0;
  attr.runtime = 100000;
  syscall(SYS_sched_setattr, 0, &attr, 0);
}
