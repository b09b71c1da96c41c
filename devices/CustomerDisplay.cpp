#include "CustomerDisplay.h"

#include <string_view>
#include <utility>

#include "AmountText.h"
#include "DecimalSeparator.h"
#include "Utf16.h"

namespace quillon {
namespace {

// ESC "QA" <text> CR; the clear message keeps its full stop whatever the locale.
constexpr std::u16string_view kShowPrefix =
    u"\x1b"
    u"QA";
constexpr std::u16string_view kShowEnd = u"\r";
constexpr std::u16string_view kClearMessage =
    u"\x1b"
    u"QA0.00\r";

}  // namespace

TCustomerDisplay::TCustomerDisplay(TDeviceResolver resolveDevice, TSeparatorSource separator)
    : FResolveDevice(std::move(resolveDevice)),
      FSeparator(separator ? std::move(separator) : TSeparatorSource(RegionalDecimalSeparator)) {}

bool TCustomerDisplay::OpenCustomerDisplay(int comNumber) {
  std::lock_guard lock(FLock);
  try {
    FComPort.Close();
    if (comNumber != 0) {
      std::optional<std::string> device;
      if (FResolveDevice) device = FResolveDevice(comNumber);
      FComPort.SetPort("COM" + std::to_string(comNumber), device.value_or(""));
      FComPort.Open();
    }
  } catch (...) {
    // A port that is missing, held elsewhere or refuses the settings leaves the
    // display off for the run, without a message.
  }
  if (!FComPort.Connected()) {
    FDLLshowComi = 0;
    return false;
  }
  FDLLshowComi = comNumber;
  Clear();
  return FDLLshowComi != 0;
}

void TCustomerDisplay::ShowAmountOnDisplay(const std::string& amountUtf8) {
  std::lock_guard lock(FLock);
  if (FDLLshowComi == 0 || amountUtf8.empty()) return;
  try {
    std::u16string message(kShowPrefix);
    message += AmountText(Utf8ToUtf16(amountUtf8), FSeparator());
    message += kShowEnd;
    Write(message);
  } catch (...) {
    // Nothing is shown; the display stays as it was.
  }
}

void TCustomerDisplay::ClearDisplay() {
  std::lock_guard lock(FLock);
  Clear();
}

void TCustomerDisplay::CloseCustomerDisplay() {
  std::lock_guard lock(FLock);
  if (FDLLshowComi == 0) return;
  Clear();
  FDLLshowComi = 0;
  FComPort.Close();
}

int TCustomerDisplay::DLLshowComi() const {
  std::lock_guard lock(FLock);
  return FDLLshowComi;
}

void TCustomerDisplay::Clear() {
  if (FDLLshowComi != 0) Write(kClearMessage);
}

void TCustomerDisplay::Write(std::u16string_view message) {
  try {
    FComPort.WriteStr(message);
  } catch (...) {
    // The device is gone or broken: the display goes off for the rest of the run.
    FDLLshowComi = 0;
    FComPort.Close();
  }
}

}  // namespace quillon
