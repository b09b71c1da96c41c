#pragma once
// The customer's two outputs as one: each amount call is read once (TCustomerAmount) and goes
// to the customer screen's view and to the pole display, the screen first (handing it the view
// never waits, while the pole's write may). Either failing spares the other. Used on the bridge
// thread only (HACKING.md, "Threads of the UI process").
#include <functional>
#include <string>

#include "CustomerDisplay.h"
#include "CustomerView.h"

namespace quillon {

class TCustomerOutput {
 public:
  // screen (optional) takes each view; it may throw, which is reported, never passed on.
  TCustomerOutput(TCustomerDisplay& display, std::function<void(TCustomerView view)> screen);

  // What one call did.
  struct TResult {
    TDisplayWrite Pole = TDisplayWrite::Off;
    int Port = 0;             // the pole's port before the call (0: it was off)
    std::string ScreenError;  // why the screen was not given the view ("" when it was)
  };
  // An amount call with the page's text; an empty text changes nothing.
  TResult ShowAmount(const std::string& amountUtf8);
  // A pay or cancel call: the pole cleared, the screen idle.
  TResult Clear();

 private:
  void ShowOnScreen(TCustomerView view, TResult& result);

  TCustomerDisplay& FDisplay;
  std::function<void(TCustomerView)> FScreen;
};

}  // namespace quillon
