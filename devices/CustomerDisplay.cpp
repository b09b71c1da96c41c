#include "CustomerDisplay.h"

#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "CustomerAmount.h"
#include "DecimalSeparator.h"
#include "JournalEvent.h"
#include "SupportLog.h"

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

// An empty separator source is replaced here, because calling an empty std::function throws.
TCustomerDisplay::TCustomerDisplay(TDeviceResolver resolveDevice, TSeparatorSource separator)
    : FResolveDevice(std::move(resolveDevice)),
      FSeparator(separator ? std::move(separator) : TSeparatorSource(RegionalDecimalSeparator)) {}

bool TCustomerDisplay::OpenCustomerDisplay(int comNumber) {
  std::lock_guard lock(FLock);
  FPort = comNumber;
  std::string failure = "COM" + std::to_string(comNumber) + ": cannot open";
  FDeniedGroup.clear();
  try {
    FComPort.Close();
    if (comNumber != 0) {
      std::optional<std::string> device;
      if (FResolveDevice) device = FResolveDevice(comNumber);
      FComPort.SetPort("COM" + std::to_string(comNumber), device.value_or(""));
      FComPort.Open();
    }
  } catch (const EComPort& e) {
    // A port that is missing, held elsewhere or refuses the settings leaves the display off
    // for the run; support finds it in the log. One this account may not open is also told
    // to the operator (DeniedGroup), as only IT can mend it.
    failure = e.what();
    FDeniedGroup = e.DeniedGroup;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
  }
  if (!FComPort.Connected()) {
    if (comNumber != 0) {
      LogJournalEvent(TJournalEvent::DisplayLost, "customer display is off: " + failure,
                      {{"PORT", std::to_string(comNumber)}, {"CAUSE", "open"}});
      FLastError = failure;
    }
    FDLLshowComi = 0;
    return false;
  }
  FDLLshowComi = comNumber;
  LogJournalEvent(TJournalEvent::DisplayOpened,
                  "customer display on COM" + std::to_string(comNumber) + " (" +
                      FComPort.DevicePath() + ") opened",
                  {{"PORT", std::to_string(comNumber)}, {"DEVICE", FComPort.DevicePath()}});
  Clear();
  return FDLLshowComi != 0;
}

TDisplayWrite TCustomerDisplay::ShowAmountOnDisplay(const std::string& amountUtf8) {
  try {
    if (const auto amount = ReadCustomerAmount(amountUtf8, FSeparator()))
      return ShowAmount(*amount);
  } catch (...) {
    // Nothing is shown; the display stays as it was.
  }
  return TDisplayWrite::Off;
}

TDisplayWrite TCustomerDisplay::ShowAmount(const TCustomerAmount& amount) {
  std::lock_guard lock(FLock);
  if (FDLLshowComi == 0) return TDisplayWrite::Off;
  try {
    std::u16string message(kShowPrefix);
    message += amount.PoleText;
    message += kShowEnd;
    return Write(message);
  } catch (...) {
    // Nothing is shown; the display stays as it was.
    return TDisplayWrite::Off;
  }
}

TDisplayWrite TCustomerDisplay::ClearDisplay() {
  std::lock_guard lock(FLock);
  return Clear();
}

void TCustomerDisplay::CloseCustomerDisplay() {
  std::lock_guard lock(FLock);
  if (FDLLshowComi == 0) return;
  Clear();
  // A failed clear has already logged the loss and switched the display off, so the normal closing
  // line is left out.
  if (FDLLshowComi != 0) {
    SupportLog(TLogLevel::Info, "display-closed",
               "customer display on COM" + std::to_string(FDLLshowComi) + " closed");
  }
  FDLLshowComi = 0;
  FComPort.Close();
}

int TCustomerDisplay::DLLshowComi() const {
  std::lock_guard lock(FLock);
  return FDLLshowComi;
}

TDisplayWrite TCustomerDisplay::Clear() {
  return FDLLshowComi != 0 ? Write(kClearMessage) : TDisplayWrite::Off;
}

TCustomerDisplay::TState TCustomerDisplay::State() const {
  std::lock_guard lock(FLock);
  return {FPort,      FDLLshowComi != 0,     FWrites,     FWriteErrors,
          FLastError, FComPort.DevicePath(), FDeniedGroup};
}

TDisplayWrite TCustomerDisplay::Write(std::u16string_view message) {
  try {
    FComPort.WriteStr(message);
    ++FWrites;
    return TDisplayWrite::Written;
  } catch (const std::exception& e) {
    ++FWriteErrors;
    FLastError = e.what();
    // The device is gone or broken: the display goes off for the rest of the run.
    LogJournalEvent(TJournalEvent::DisplayLost,
                    std::string("customer display failed and is now off: ") + e.what(),
                    {{"PORT", std::to_string(FDLLshowComi)},
                     {"CAUSE", "write"},
                     {"WRITE_ERRORS", std::to_string(FWriteErrors)}});
    FDLLshowComi = 0;
    FComPort.Close();
    return TDisplayWrite::Failed;
  } catch (...) {
    ++FWriteErrors;
    FLastError = "write failed";
    LogJournalEvent(
        TJournalEvent::DisplayLost,
        "customer display on COM" + std::to_string(FDLLshowComi) + " failed and is now off",
        {{"PORT", std::to_string(FDLLshowComi)},
         {"CAUSE", "write"},
         {"WRITE_ERRORS", std::to_string(FWriteErrors)}});
    FDLLshowComi = 0;
    FComPort.Close();
    return TDisplayWrite::Failed;
  }
}

}  // namespace quillon
