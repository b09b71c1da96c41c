/*
 * Finds this process's own helper children in Linux's /proc and waits for them to end. One parser
 * of the stat file serves both the listing and the wait, so both count a zombie as ended. Nothing
 * is cached: each poll reads /proc again, and the wait keeps the GLib main loop turning between
 * polls.
 */
#include "HelperProcesses.h"

#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quillon {

namespace {

bool Alive(pid_t pid) {
  std::string name;
  char state = 0;
  pid_t parent = 0;
  return ReadProcessStat(pid, name, state, parent) && state != 'Z' && state != 'X';
}

// The kernel cuts command names to 15 characters, so "WebKitNetworkProcess" reads
// "WebKitNetworkPr"; matching the prefix still finds it.
bool IsHelper(const std::string& name) {
  return name.rfind("WebKit", 0) == 0 || name == "bwrap";
}

}  // namespace

bool ReadProcessStat(pid_t pid, std::string& name, char& state, pid_t& parent) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name is in parentheses and may hold blanks; the fields follow the last ")".
  auto open = line.find('(');
  auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  // From "7 (a b) S 1 ..." the name is "a b", the state 'S' and the parent 1.
  rest >> state >> parent;
  return static_cast<bool>(rest);
}

std::vector<pid_t> LiveHelperProcesses() {
  std::vector<pid_t> children;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // /proc also holds entries such as "meminfo"; only all-digit names are processes, and
    // std::stol would throw on the others.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    std::string comm;
    char state = 0;
    pid_t parent = 0;
    if (ReadProcessStat(pid, comm, state, parent) && parent == self && state != 'Z' &&
        state != 'X' && IsHelper(comm))
      children.push_back(pid);
  }
  return children;
}

bool WaitForProcessesToEnd(const std::vector<pid_t>& pids, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    bool anyAlive = false;
    for (pid_t pid : pids) anyAlive = anyAlive || Alive(pid);
    // Tested before the deadline, so an empty list succeeds at once and a zero timeout still gets
    // one check.
    if (!anyAlive) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // FALSE makes each iteration return when nothing is pending; the sleep below then paces the
    // polling.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quillon
