#include "CustomerAmount.h"

#include "AmountText.h"
#include "Utf16.h"

namespace quillon {

std::optional<TCustomerAmount> ReadCustomerAmount(std::string_view amountUtf8, char16_t separator) {
  if (amountUtf8.empty()) return std::nullopt;
  TCustomerAmount amount;
  amount.PoleText = AmountText(Utf8ToUtf16(amountUtf8), separator);
  // Nothing to pay: the customer sees the idle picture, as after a clear.
  if (amount.PoleText != FormatAmount(0.0, separator))
    amount.View = TCustomerView{false, Utf16ToUtf8(amount.PoleText)};
  return amount;
}

}  // namespace quillon
