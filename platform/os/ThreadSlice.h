#pragma once
// Marks the calling thread as one that wakes often for a few microseconds of work and must not
// wait for its turn: the bridge's channel reader and the bridge thread, which pass a page's call
// on to the customer display.
//
// The kernel's fair scheduler (6.12 and later) lets a thread ask for a shorter time slice; such a
// thread, when woken, runs at once instead of waiting until the thread that woke it (here the
// page's, which goes on with its script) has used up its own, longer slice. The thread's share of
// the CPU, its nice value and its policy stay as they are. Older kernels accept and ignore the
// request.
#include <chrono>

namespace quillon {

inline constexpr std::chrono::microseconds kShortSlice{100};  // the shortest the kernel allows

// Asks for `slice` for the calling thread. False when the thread runs under another policy than
// the normal one (an administrator's choice, left alone) or the kernel refused; nothing changes
// then. Threads the caller starts afterwards inherit the request.
bool RequestShortSlice(std::chrono::microseconds slice = kShortSlice);

// The slice of `thread` (a thread id; 0 for the calling thread) as the kernel reports it; zero
// where it does not.
std::chrono::microseconds CurrentSlice(int thread = 0);

}  // namespace quillon
