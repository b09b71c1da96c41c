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

class PseudoTerminal {
 public:
  PseudoTerminal() {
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
    if (master_ < 0) OpenThroughPtsMount();
    if (master_ >= 0) reader_ = std::thread([this] { ReadMaster(); });
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() {
    Unplug();
    if (slave_ >= 0) close(slave_);
  }

  bool ok() const { return master_ >= 0; }
  // The slave's device path, which the code under test opens.
  const std::string& path() const { return path_; }
  // A descriptor of the slave held by the test (it sets no lock or exclusive use).
  int slave() const { return slave_; }

  // Takes what arrived once at least `count` bytes did, or after a few seconds.
  std::string Take(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return received_.size() >= count; });
    return std::exchange(received_, {});
  }
  // Takes what arrived after a short quiet spell: for checking that nothing did.
  std::string TakeAfterQuiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

  // From now on reads at most chunk bytes, then pauses: a display slower than its writer.
  void ReadSlowly(size_t chunk, std::chrono::milliseconds pause) {
    chunk_ = chunk;
    pause_ = pause;
  }

  // Stops reading and closes the master: the slave hangs up.
  void Unplug() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
    master_ = -1;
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
    master_ = master;
    slave_ = slave;
    path_ = name;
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
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      const int ready = poll(&p, 1, 20);
      if (ready <= 0) continue;
      const size_t chunk = std::min<size_t>(sizeof buffer, chunk_.load());
      const ssize_t n = (p.revents & POLLIN) ? read(master_, buffer, chunk) : -1;
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no slave side open
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
        arrived_.notify_all();
      }
      if (pause_.load().count() > 0) std::this_thread::sleep_for(pause_.load());
    }
  }

  int master_ = -1;
  int slave_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> chunk_{512};
  std::atomic<std::chrono::milliseconds> pause_{std::chrono::milliseconds(0)};
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};
