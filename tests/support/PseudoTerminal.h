#pragma once
// A pseudo-terminal standing in for a serial device: the code under test opens the
// slave by its path, and a reader thread takes in whatever arrives on the master, as
// the device would. Unplug() closes the master: the device is gone.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class TPseudoTerminal {
 public:
  TPseudoTerminal() {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) {
      if (NamesDevice(name, slave)) {
        Adopt(master, slave, name);
      } else {
        close(master);
        close(slave);
      }
    }
    // In some containers /dev/ptmx belongs to another devpts instance than the one
    // mounted on /dev/pts, so the slave's name leads nowhere; the mount's own ptmx
    // gives pseudo-terminals that do appear there.
    if (FMaster < 0) OpenThroughPtsMount();
    if (FMaster >= 0) FReader = std::thread([this] { ReadMaster(); });
  }
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;
  ~TPseudoTerminal() {
    Unplug();
    if (FSlave >= 0) close(FSlave);
  }

  bool Ok() const { return FMaster >= 0; }
  // The slave's device path, which the code under test opens.
  const std::string& Path() const { return FPath; }
  // A descriptor of the slave held by the test (it sets no lock or exclusive use).
  int Slave() const { return FSlave; }

  // Takes what arrived once at least `count` bytes did, or after a few seconds.
  std::string Take(size_t count) {
    std::unique_lock lock(FMutex);
    FArrived.wait_for(lock, std::chrono::seconds(5), [&] { return FReceived.size() >= count; });
    return std::exchange(FReceived, {});
  }
  // Takes what arrived after a short quiet spell: for checking that nothing did.
  std::string TakeAfterQuiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(FMutex);
    return std::exchange(FReceived, {});
  }

  // From now on reads at most chunk bytes, then pauses: a display slower than its writer.
  void ReadSlowly(size_t chunk, std::chrono::milliseconds pause) {
    FChunk = chunk;
    FPause = pause;
  }

  // Stops reading and closes the master: the slave hangs up.
  void Unplug() {
    FStop = true;
    if (FReader.joinable()) FReader.join();
    if (FMaster >= 0) close(FMaster);
    FMaster = -1;
  }

 private:
  static bool NamesDevice(const char* name, int fd) {
    struct stat byName {};
    struct stat byFd {};
    return stat(name, &byName) == 0 && fstat(fd, &byFd) == 0 && byName.st_rdev == byFd.st_rdev;
  }

  void Adopt(int master, int slave, const char* name) {
    // Processes the test starts (a browser engine's helpers) must not keep the device alive.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    FMaster = master;
    FSlave = slave;
    FPath = name;
  }

  void OpenThroughPtsMount() {
    const int master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[256] = {};
    if (master < 0) return;
    if (grantpt(master) == 0 && unlockpt(master) == 0 &&
        ptsname_r(master, name, sizeof name) == 0) {
      const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave >= 0 && NamesDevice(name, slave)) return Adopt(master, slave, name);
      if (slave >= 0) close(slave);
    }
    close(master);
  }

  void ReadMaster() {
    char buffer[512];
    while (!FStop) {
      pollfd p{FMaster, POLLIN, 0};
      const int ready = poll(&p, 1, 20);
      if (ready <= 0) continue;
      const size_t chunk = std::min<size_t>(sizeof buffer, FChunk.load());
      const ssize_t n = (p.revents & POLLIN) ? read(FMaster, buffer, chunk) : -1;
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no slave side open
        continue;
      }
      {
        std::lock_guard lock(FMutex);
        FReceived.append(buffer, static_cast<size_t>(n));
        FArrived.notify_all();
      }
      if (FPause.load().count() > 0) std::this_thread::sleep_for(FPause.load());
    }
  }

  int FMaster = -1;
  int FSlave = -1;
  std::string FPath;
  std::atomic<bool> FStop{false};
  std::atomic<size_t> FChunk{512};
  std::atomic<std::chrono::milliseconds> FPause{std::chrono::milliseconds(0)};
  std::thread FReader;
  std::mutex FMutex;
  std::condition_variable FArrived;
  std::string FReceived;
};
