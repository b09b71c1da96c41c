/*
 * Talks to the service manager in single datagrams. ServiceManager reads the environment at its
 * first call and keeps the result for the life of the process; NotifyServiceManager takes the
 * socket name from it and leaves the sending to SendServiceNotification, which opens and closes a
 * socket for each message.
 */
#include "ServiceNotify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TakeEnvironment.h"

namespace quillon {

namespace {

TServiceManager ReadServiceManager() {
  TServiceManager manager;
  manager.NotifySocket = TakeEnvironment("NOTIFY_SOCKET");
  // Read but not taken out, so INVOCATION_ID is still there for ServiceManagerNamed and for child
  // processes.
  const std::string invocation = std::getenv("INVOCATION_ID") ? std::getenv("INVOCATION_ID") : "";
  manager.Supervises = !manager.NotifySocket.empty() || !invocation.empty();
  const std::string usec = TakeEnvironment("WATCHDOG_USEC");
  const std::string pid = TakeEnvironment("WATCHDOG_PID");
  char* end = nullptr;
  const unsigned long long interval = std::strtoull(usec.c_str(), &end, 10);
  const bool forUs = pid.empty() || std::strtol(pid.c_str(), nullptr, 10) == getpid();
  // The whole text must be a number above zero: "30000000" gives 15 seconds, "30s" gives no
  // interval.
  if (!usec.empty() && end && *end == '\0' && interval > 0 && forUs)
    manager.WatchdogInterval = std::chrono::microseconds(interval / 2);
  return manager;
}

}  // namespace

const TServiceManager& ServiceManager() {
  static const TServiceManager kManager = ReadServiceManager();
  return kManager;
}

// Once ServiceManager has taken NOTIFY_SOCKET out, only INVOCATION_ID can still make this true.
bool ServiceManagerNamed() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  const char* invocation = std::getenv("INVOCATION_ID");
  return (socket && *socket) || (invocation && *invocation);
}

bool NotifyServiceManager(std::string_view state) {
  const auto& manager = ServiceManager();
  return !manager.NotifySocket.empty() && SendServiceNotification(manager.NotifySocket, state);
}

bool SendServiceNotification(const std::string& socketName, std::string_view state) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool abstract = socketName.size() > 1 && socketName[0] == '@';
  // A name as long as sun_path is refused too, which leaves room for a path's closing NUL. A lone
  // '@' names nothing.
  if (socketName.empty() || (socketName[0] != '/' && !abstract) ||
      socketName.size() >= sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path, socketName.data(), socketName.size());
  if (abstract) address.sun_path[0] = '\0';
  // An abstract name is measured by this length, so a closing NUL would become part of it: "@abc"
  // counts 4 bytes, "/abc" counts 5.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                                  socketName.size() + (abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent = -1;
  do {
    sent = sendto(fd, state.data(), state.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&address), length);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

}  // namespace quillon
