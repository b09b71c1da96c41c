#pragma once
// Another process that holds a serial device while this object lives: it opens the
// device and claims it the way other programs do, exclusively (TIOCEXCL) or with an
// advisory lock (flock).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

class TPortHolder {
 public:
  enum class TClaim { Exclusive, Lock };

  TPortHolder(const std::string& path, TClaim claim) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    FPid = fork();
    if (FPid < 0) throw std::runtime_error("fork failed");
    if (FPid == 0) {
      // Only async-signal-safe calls from here: the parent runs threads.
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const bool held =
          fd >= 0 && (claim == TClaim::Exclusive ? ioctl(fd, TIOCEXCL) : flock(fd, LOCK_EX)) == 0;
      const char answer = held ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      // Exclusive use outlives this descriptor while the test holds the device too.
      if (claim == TClaim::Exclusive) ioctl(fd, TIOCNXCL);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    FRelease = release[1];
    char answer = 'n';
    const bool answered = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!answered || answer != 'y') {
      Release();
      throw std::runtime_error("the holding process could not claim " + path);
    }
  }
  TPortHolder(const TPortHolder&) = delete;
  TPortHolder& operator=(const TPortHolder&) = delete;
  ~TPortHolder() { Release(); }

  void Release() {
    if (FRelease >= 0) close(FRelease);
    FRelease = -1;
    if (FPid > 0) waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FRelease = -1;
};
