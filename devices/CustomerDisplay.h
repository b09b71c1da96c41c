#pragma once
// The customer-facing pole display on a serial port: shows the amount to pay as
// ESC "QA" <amount> CR and clears to "0.00". Off (DLLshowComi() == 0) until a port
// opens; off again after a close or a failed write. No operation ever raises.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "TComPort.h"

namespace quillon {

struct TCustomerAmount;

// What a write did: written; nothing done (the display is off, or the text empty); or failed,
// the display now off.
enum class TDisplayWrite { Written, Off, Failed };

class TCustomerDisplay {
 public:
  // The device of serial port number n on this machine, or nullopt when it has none.
  using TDeviceResolver = std::function<std::optional<std::string>(int comNumber)>;
  // The decimal separator amounts are read and written with.
  using TSeparatorSource = std::function<char16_t()>;

  // By default amounts follow the process's numeric locale.
  explicit TCustomerDisplay(TDeviceResolver resolveDevice, TSeparatorSource separator = {});
  TCustomerDisplay(const TCustomerDisplay&) = delete;
  TCustomerDisplay& operator=(const TCustomerDisplay&) = delete;

  // Opens port "COM<comNumber>" (0: no display) and clears the display. True when
  // the display is in use afterwards. A port that does not open leaves it off.
  bool OpenCustomerDisplay(int comNumber);
  // Shows the amount text as the page sent it; a text that does not read as a
  // number shows 0. Nothing happens for an empty text or while the display is off.
  TDisplayWrite ShowAmountOnDisplay(const std::string& amountUtf8);
  // Shows an amount read already (ReadCustomerAmount, with DecimalSeparator).
  TDisplayWrite ShowAmount(const TCustomerAmount& amount);
  // Shows "0.00" (always with a full stop) while the display is on.
  TDisplayWrite ClearDisplay();
  // Clears the display and closes the port; nothing while the display is off.
  void CloseCustomerDisplay();

  // The decimal separator amounts are read and written with.
  char16_t DecimalSeparator() const { return FSeparator(); }

  // 0 while no display is in use, else the number of the open port.
  int DLLshowComi() const;

  // What the display did in this run, for monitoring: never an amount.
  struct TState {
    int Port = 0;  // the port last asked for (0: none)
    bool Open = false;
    std::int64_t Writes = 0;       // messages written
    std::int64_t WriteErrors = 0;  // failed writes (each turns the display off)
    std::string LastError;         // the last failure to open or write; "" when none
    std::string Device;            // the port's device ("" when the machine has none)
    // The group owning the device when the last open failed because this account is not in
    // it ("" otherwise): the operator is told to ask for it.
    std::string DeniedGroup;
  };
  TState State() const;

 private:
  TDisplayWrite Clear();
  TDisplayWrite Write(std::u16string_view message);

  TDeviceResolver FResolveDevice;
  TSeparatorSource FSeparator;
  mutable std::mutex FLock;  // serialises the state and each write
  TComPort FComPort;
  int FDLLshowComi = 0;
  int FPort = 0;
  std::int64_t FWrites = 0;
  std::int64_t FWriteErrors = 0;
  std::string FLastError;
  std::string FDeniedGroup;
};

}  // namespace quillon
