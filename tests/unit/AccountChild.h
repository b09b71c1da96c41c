#pragma once
// Runs a piece of code in a forked child under another user id, group id and
// supplementary groups, as a second operator account would. Needs root in the parent
// (the child drops to the given ids); the parent must not run other threads.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct TAccount {
  uid_t Uid;
  gid_t Gid;
  std::vector<gid_t> Groups;  // supplementary groups
};

// The text that body returns in the child, or "child failed: ..." when the child could
// not take the account's ids or ended abnormally.
inline std::string RunAs(const TAccount& account, const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(out[0]);
    std::string result;
    if (setgroups(account.Groups.size(), account.Groups.data()) != 0 || setgid(account.Gid) != 0 ||
        setuid(account.Uid) != 0) {
      result = "child failed: cannot take the account's ids";
    } else {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      }
    }
    for (size_t done = 0; done < result.size();) {
      const ssize_t n = write(out[1], result.data() + done, result.size() - done);
      if (n <= 0) _exit(2);
      done += static_cast<size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string result;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) break;
    result.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "child failed: status " + std::to_string(status);
  return result;
}
