#include "CustomerView.h"

#include "AmountText.h"
#include "Utf16.h"

namespace quillon {

std::optional<TCustomerView> ViewOfAmount(const std::string& amountUtf8, char16_t separator) {
  if (amountUtf8.empty()) return std::nullopt;
  const std::u16string shown = AmountText(Utf8ToUtf16(amountUtf8), separator);
  // Nothing to pay: the customer sees the idle picture, as after a clear.
  if (shown == FormatAmount(0.0, separator)) return IdleView();
  return TCustomerView{false, Utf16ToUtf8(shown)};
}

}  // namespace quillon
