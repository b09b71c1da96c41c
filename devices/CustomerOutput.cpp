/*
 * Each call fills its TResult in step order: the pole's port, the screen's error if there is one,
 * then the pole's outcome. ShowOnScreen turns whatever the callback throws into text, so the pole
 * step still runs.
 */
#include "CustomerOutput.h"

#include <exception>
#include <utility>

#include "CustomerAmount.h"

namespace quillon {

TCustomerOutput::TCustomerOutput(TCustomerDisplay& display,
                                 std::function<void(TCustomerView view)> screen)
    : FDisplay(display), FScreen(std::move(screen)) {}

TCustomerOutput::TResult TCustomerOutput::ShowAmount(const std::string& amountUtf8) {
  TResult result;
  // Taken before the write, because a failed write sets the display's port to 0 and the result
  // could no longer name it.
  result.Port = FDisplay.DLLshowComi();
  const auto amount = ReadCustomerAmount(amountUtf8, FDisplay.DecimalSeparator());
  if (!amount) return result;
  ShowOnScreen(amount->View, result);
  result.Pole = FDisplay.ShowAmount(*amount);
  return result;
}

TCustomerOutput::TResult TCustomerOutput::Clear() {
  TResult result;
  result.Port = FDisplay.DLLshowComi();
  ShowOnScreen(IdleView(), result);
  result.Pole = FDisplay.ClearDisplay();
  return result;
}

void TCustomerOutput::ShowOnScreen(TCustomerView view, TResult& result) {
  if (!FScreen) return;
  try {
    FScreen(std::move(view));
  } catch (const std::exception& e) {
    result.ScreenError = e.what();
  } catch (...) {
    result.ScreenError = "unknown error";
  }
}

}  // namespace quillon
