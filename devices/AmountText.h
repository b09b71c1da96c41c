#pragma once
// Amounts as the customer display shows them: a page's amount text read as a number
// and written back in the form "0.00", both with a given decimal separator.
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Reads blanks (spaces, tabs), an optional "+" or "-", ASCII digits with at most one
// `separator` (digits may stand on either side of it or both), an optional exponent
// ("e" or "E", an optional sign, digits) and blanks. Anything else, no digits before
// the exponent, or a value beyond the range of a double gives nullopt.
std::optional<double> ParseAmount(std::u16string_view text, char16_t separator);

// At least one digit, `separator`, exactly two digits; "-" in front of a negative
// value. The value is rounded to two decimals from its exact binary value (a value
// exactly halfway rounds to the even hundredth); one that rounds to zero has no sign.
std::u16string FormatAmount(double value, char16_t separator);

// The text of an amount for the display: a text that does not read counts as 0.
std::u16string AmountText(std::u16string_view text, char16_t separator);

}  // namespace quillon
