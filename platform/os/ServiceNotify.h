#pragma once
// The service manager's readiness and watchdog protocol: where a `systemd --user` service runs
// the terminal, the manager names a datagram socket in NOTIFY_SOCKET (a path, or '@' and an
// abstract name) and the program sends it "READY=1" once its window is up and "WATCHDOG=1"
// while its window thread is alive. Written here rather than taken from libsystemd: one
// datagram each, nothing else of that library is needed.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// The service manager's part, read from the environment once (at the first call of any
// function below) and taken out of it, so no process the terminal starts sends in its name.
struct TServiceManager {
  std::string NotifySocket;  // "" when none was named
  // How often the manager wants WATCHDOG=1 (half of WATCHDOG_USEC, when that names this
  // process or no process); nothing when it does not watch.
  std::optional<std::chrono::microseconds> WatchdogInterval;
  // The manager runs this process as a service of its own (NOTIFY_SOCKET or INVOCATION_ID set):
  // it restarts it, so the program does not supervise itself.
  bool Supervises = false;
};

const TServiceManager& ServiceManager();
// Whether the environment names a service manager that runs this process (as Supervises),
// read without taking anything out of it: for a process that hands its environment on.
bool ServiceManagerNamed();

// Sends state ("READY=1", "WATCHDOG=1", …) to the manager's socket; false when there is none or
// the datagram could not be sent.
bool NotifyServiceManager(std::string_view state);

// Sends state to the socket named as NOTIFY_SOCKET names it (path or '@' abstract name).
bool SendServiceNotification(const std::string& socketName, std::string_view state);

}  // namespace quillon
