/*
 * Runs Xvfb as a child process that reports its display number through a pipe. The constructor
 * blocks on that pipe and turns what arrives into either a display name or an error text, and the
 * destructor ends the child and reaps it.
 */
#include "BareXDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace quillon::test {

TBareXDisplay::TBareXDisplay() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    FError = "pipe failed";
    return;
  }
  const std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
  FServer = fork();
  if (FServer == 0) {
    // The server writes its display number to this descriptor once it takes connections.
    dup2(ready[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(ready[1]);
  if (FServer < 0) {
    ::close(ready[0]);
    FError = "fork failed";
    return;
  }
  std::string number;
  pollfd wait{ready[0], POLLIN, 0};
  // A generous bound for a loaded machine.
  while (poll(&wait, 1, 30000) > 0) {
    char c = 0;
    // Digits gather until the newline, so "9\n" gives ":9". When the child exits early, the last
    // write end closes, read returns 0 and number stays empty.
    if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(ready[0]);
  if (number.empty())
    FError = "Xvfb did not start (scripts/install-deps: xvfb)";
  else
    FName = ":" + number;
}

TBareXDisplay::~TBareXDisplay() {
  if (FServer <= 0) return;
  kill(FServer, SIGTERM);
  int status = 0;
  waitpid(FServer, &status, 0);
}

}  // namespace quillon::test
