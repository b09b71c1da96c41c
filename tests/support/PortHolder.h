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

class PortHolder {
 public:
  enum class Claim { Exclusive, Lock };

  PortHolder(const std::string& path, Claim claim) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // Only async-signal-safe calls from here: the parent runs threads.
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      const bool held =
          fd >= 0 && (claim == Claim::Exclusive ? ioctl(fd, TIOCEXCL) : flock(fd, LOCK_EX)) == 0;
      const char answer = held ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char ignored;
      while (read(release[0], &ignored, 1) > 0) {
      }
      // Exclusive use outlives this descriptor while the test holds the device too.
      if (claim == Claim::Exclusive) ioctl(fd, TIOCNXCL);
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char answer = 'n';
    const bool answered = read(ready[0], &answer, 1) == 1;
    close(ready[0]);
    if (!answered || answer != 'y') {
      Release();
      throw std::runtime_error("the holding process could not claim " + path);
    }
  }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  ~PortHolder() { Release(); }

  void Release() {
    if (release_ >= 0) close(release_);
    release_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};
