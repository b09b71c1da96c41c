#include "TComPort.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace quillon {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kWriteTimeoutPerByte{100};
constexpr milliseconds kWriteTimeoutConstant{1000};
// The wait for the driver to send a write starts short (a display behind a USB adapter or a
// pseudo-terminal takes the bytes at once) and doubles up to kSendPollLongest, so a slow line
// costs few wake-ups.
constexpr std::chrono::microseconds kSendPollFirst{50};
constexpr std::chrono::microseconds kSendPollLongest{2000};
constexpr speed_t kSpeed = B2400;

// Each step below returns nullptr on success, else what failed; errno tells why.

// Refuses a device that another holder keeps exclusive (TIOCEXCL; the kernel lets a
// privileged opener through, so the flag is checked as well) or has locked with
// flock, then takes both for this port.
const char* ClaimExclusively(int fd) {
  int held = 0;
  if (ioctl(fd, TIOCGEXCL, &held) == 0 && held != 0) {
    errno = EBUSY;
    return "port in use";
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return "cannot lock the port";
    errno = EBUSY;
    return "port in use";
  }
  if (ioctl(fd, TIOCEXCL) != 0) return "cannot claim the port exclusively";
  return nullptr;
}

// Raw 8N1 at 2400 bit/s, no flow control, reads that return at once, then DTR and
// RTS off. tcsetattr succeeds when any part of a request took effect, so the result
// is read back and compared.
const char* ApplyLineSettings(int fd) {
  termios want{};
  if (tcgetattr(fd, &want) != 0) return "not a serial port";
  cfmakeraw(&want);
  want.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  want.c_cflag |= CS8 | CLOCAL | CREAD;
  want.c_iflag &= ~(IXON | IXOFF | IXANY);
  want.c_cc[VMIN] = 0;
  want.c_cc[VTIME] = 0;
  if (cfsetospeed(&want, kSpeed) != 0 || cfsetispeed(&want, kSpeed) != 0) {
    return "speed refused";
  }
  if (tcsetattr(fd, TCSANOW, &want) != 0) return "line settings refused";

  termios got{};
  if (tcgetattr(fd, &got) != 0) return "line settings refused";
  constexpr tcflag_t kControl = CSIZE | PARENB | CSTOPB | CRTSCTS | CLOCAL | CREAD;
  constexpr tcflag_t kSoftwareFlow = IXON | IXOFF | IXANY;
  if ((got.c_cflag & kControl) != (want.c_cflag & kControl) || (got.c_iflag & kSoftwareFlow) ||
      (got.c_oflag & OPOST) || cfgetospeed(&got) != kSpeed) {
    errno = EINVAL;
    return "line settings refused";
  }

  int lines = TIOCM_DTR | TIOCM_RTS;
  // A device without modem control lines (a pseudo-terminal) answers ENOTTY: there
  // is nothing to hold off.
  if (ioctl(fd, TIOCMBIC, &lines) != 0 && errno != ENOTTY) return "cannot hold DTR and RTS off";
  return nullptr;
}

// True while the driver still holds bytes of a write: queued, or in the UART's
// transmitter where the driver can tell.
bool StillSending(int fd) {
  int queued = 0;
  if (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) return true;
  unsigned int status = 0;
  return ioctl(fd, TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT);
}

// The name of the account this process runs as (its user id when it has none).
std::string AccountName() {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(geteuid());
}

int PollMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TComPort::~TComPort() {
  Close();
}

void TComPort::SetPort(std::string name, std::string devicePath) {
  FPort = std::move(name);
  FDevicePath = std::move(devicePath);
}

void TComPort::Fail(const std::string& what, int error, const std::string& deniedGroup) const {
  std::string message = FPort;
  if (!FDevicePath.empty()) message += " (" + FDevicePath + ")";
  message += ": " + what;
  // The system's description in English whatever the locale: the support log stays English.
  if (error != 0) {
    const char* description = ::strerrordesc_np(error);
    message += ": " + std::string(description ? description : "error " + std::to_string(error));
  }
  if (!deniedGroup.empty())
    message += "; the device belongs to group " + deniedGroup + ": add the account to group " +
               deniedGroup + " (sudo adduser " + AccountName() + " " + deniedGroup +
               "), then log in again";
  throw EComPort(message, deniedGroup);
}

std::string TComPort::GroupLackedForDevice() const {
  struct stat st {};
  if (::stat(FDevicePath.c_str(), &st) != 0) return {};
  if (st.st_gid == getegid()) return {};
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (count > 0 && getgroups(count, groups.data()) == count &&
      std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
    return {};
  struct group entry {};
  struct group* found = nullptr;
  char buffer[4096];
  if (getgrgid_r(st.st_gid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->gr_name)
    return found->gr_name;
  return std::to_string(st.st_gid);
}

void TComPort::Open() {
  if (Connected()) return;
  if (FDevicePath.empty()) Fail("no serial device on this machine", 0);
  const int fd = ::open(FDevicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    // Serial ports are root's and a group's (dialout on Debian): name the group to join.
    Fail("cannot open", error, error == EACCES ? GroupLackedForDevice() : std::string());
  }
  const char* failed = ClaimExclusively(fd);
  if (!failed) failed = ApplyLineSettings(fd);
  if (failed) {
    const int error = errno;
    ::close(fd);  // also drops the lock and the exclusive claim
    Fail(failed, error);
  }
  FFd = fd;
}

void TComPort::WriteStr(std::u16string_view text) {
  if (!Connected()) Fail("port not open", 0);
  std::string bytes;
  bytes.reserve(text.size());
  for (const char16_t unit : text) bytes.push_back(static_cast<char>(unit & 0xFF));

  const auto deadline = Clock::now() + kWriteTimeoutPerByte * bytes.size() + kWriteTimeoutConstant;
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(FFd, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) Fail("write failed", errno);
    // The driver's buffer is full: wait for room until the time-out.
    const int wait = PollMilliseconds(deadline);
    if (wait == 0) return;
    pollfd p{FFd, POLLOUT, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) Fail("write failed", errno);
    if (ready > 0 && !(p.revents & POLLOUT)) Fail("write failed", EIO);
  }
  auto pause = kSendPollFirst;
  while (StillSending(FFd) && Clock::now() < deadline) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kSendPollLongest);
  }
}

void TComPort::Close() {
  if (!Connected()) return;
  tcflush(FFd, TCIFLUSH);
  // Only output the driver still holds is discarded: on a pseudo-terminal an output
  // flush would also drop bytes already handed to the other side.
  int queued = 0;
  if (ioctl(FFd, TIOCOUTQ, &queued) == 0 && queued > 0) tcflush(FFd, TCOFLUSH);
  ioctl(FFd, TIOCNXCL);
  ::close(FFd);
  FFd = -1;
}

}  // namespace quillon
