#pragma once
// What the customer screen shows for a page's call: the amount to pay exactly as the pole
// display shows it, or the idle picture whenever the pole would show "0.00" (a cleared
// display, or an amount that reads as nothing to pay). No window here; the screen and its
// window live in the widget kit.
#include <optional>
#include <string>

namespace quillon {

struct TCustomerView {
  bool Idle = true;
  std::string Amount;  // UTF-8, as the pole shows it ("12.50"); empty while idle

  bool operator==(const TCustomerView&) const = default;
};

// The view after an amount call with text amountUtf8; nullopt for an empty text, which
// changes nothing (the pole ignores it too).
std::optional<TCustomerView> ViewOfAmount(const std::string& amountUtf8, char16_t separator);

// The view after a pay or cancel call: the pole is cleared.
inline TCustomerView IdleView() {
  return {};
}

}  // namespace quillon
