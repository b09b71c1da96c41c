#pragma once
// The engine's helper processes (web, network and sandbox processes) are children of the
// program. At shutdown the program waits for them so no helper writes data after it.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillon {

// Command name, state letter and parent of a process from /proc/<pid>/stat; false when it is
// gone.
bool ReadProcessStat(pid_t pid, std::string& name, char& state, pid_t& parent);

// The engine's live (not yet exited) child processes of this process: its own helper programs
// ("WebKit..." command names) and the sandbox launcher ("bwrap") of the sandboxed ones.
std::vector<pid_t> LiveHelperProcesses();

// Runs the default main context until none of pids is alive any more or the timeout passes.
// True when all have ended.
bool WaitForProcessesToEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout);

}  // namespace quillon
