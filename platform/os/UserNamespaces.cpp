/*
 * Forks a child that tries to enter a new user namespace and passes the result back as its exit
 * status.
 */
#include "UserNamespaces.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace quillon {

bool CanMakeUserNamespace() {
  const pid_t child = ::fork();
  if (child < 0) return false;
  // _exit skips the exit handlers and buffered output copied from the parent.
  if (child == 0) _exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace quillon
