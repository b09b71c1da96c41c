#pragma once
// A serial port for a write-only device: opened exclusively, 2400 bit/s 8N1 without
// flow control and with DTR and RTS held off; text goes out one byte per UTF-16 code
// unit in one blocking write bounded by a time-out.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quillon {

// Raised by TComPort for every failure; the message names the port and the cause.
class EComPort : public std::runtime_error {
 public:
  explicit EComPort(const std::string& message, std::string deniedGroup = {})
      : std::runtime_error(message), DeniedGroup(std::move(deniedGroup)) {}
  // When the device could not be opened for lack of permission and the account is not in
  // the group that owns it: that group's name (its number when it has none); else "".
  std::string DeniedGroup;
};

class TComPort {
 public:
  TComPort() = default;
  ~TComPort();
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // The port's name ("COM3") and the device it stands for on this machine
  // ("/dev/ttyUSB0"; empty when the machine has none). Stored only: an open port
  // keeps its device until it is closed and opened again.
  void SetPort(std::string name, std::string devicePath);
  const std::string& Port() const { return FPort; }
  const std::string& DevicePath() const { return FDevicePath; }

  // Opens the device for reading and writing and applies the line settings. A device
  // that another holder has open exclusively or locked fails. On failure the port
  // stays closed and EComPort is raised. Does nothing when the port is open.
  void Open();
  bool Connected() const { return FFd >= 0; }
  // Sends the low 8 bits of each code unit in one write and waits until the driver
  // has sent them, at most 100 ms per byte plus 1000 ms; bytes still unsent then
  // are left to the driver. Raises EComPort when the port is closed or the device
  // rejects the write.
  void WriteStr(std::u16string_view text);
  // Discards unsent output and unread input and closes the device. Does nothing
  // when the port is closed; never raises.
  void Close();

 private:
  [[noreturn]] void Fail(const std::string& what, int error,
                         const std::string& deniedGroup = {}) const;
  // The group owning the device when this account is not in it, else "".
  std::string GroupLackedForDevice() const;

  std::string FPort;
  std::string FDevicePath;
  int FFd = -1;
};

}  // namespace quillon
