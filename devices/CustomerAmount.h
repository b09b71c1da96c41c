#pragma once
// A page's amount read once for both customer outputs: the text the pole display writes
// between its ESC "QA" and CR, and what the customer screen shows for it.
#include <optional>
#include <string>
#include <string_view>

#include "CustomerView.h"

namespace quillon {

struct TCustomerAmount {
  std::u16string PoleText;  // "12.50", with the display's decimal separator
  TCustomerView View;       // idle where the pole shows nothing to pay

  bool operator==(const TCustomerAmount&) const = default;
};

// The amount of a page's text amountUtf8 (a text that does not read counts as 0), or nullopt
// for an empty text, which changes neither output.
std::optional<TCustomerAmount> ReadCustomerAmount(std::string_view amountUtf8, char16_t separator);

}  // namespace quillon
