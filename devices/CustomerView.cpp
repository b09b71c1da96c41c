/*
 * Gives only the screen's half of ReadCustomerAmount, so it follows the pole's own reading.
 */
#include "CustomerView.h"

#include "CustomerAmount.h"

namespace quillon {

std::optional<TCustomerView> ViewOfAmount(const std::string& amountUtf8, char16_t separator) {
  if (auto amount = ReadCustomerAmount(amountUtf8, separator)) return amount->View;
  return std::nullopt;
}

}  // namespace quillon
