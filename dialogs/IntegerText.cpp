/*
 * Reads an optionally signed decimal number after leading spaces into a 32-bit int; other text
 * throws EConvertError with a translated message quoting it.
 */
#include "IntegerText.h"

#include <cstdint>

#include "Translation.h"

namespace quillon {

namespace {

// The text is put in whole, as the operator typed it, in place of the "%s".
std::string NotAnIntegerText(std::string_view text) {
  std::string message = _("'%s' is not a valid integer value");
  if (const auto at = message.find("%s"); at != std::string::npos)
    message.replace(at, 2, std::string(text));
  return message;
}

}  // namespace

int StrToInt(std::string_view text) {
  auto fail = [&]() -> int { throw EConvertError(NotAnIntegerText(text)); };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return fail();
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return fail();
    value = value * 10 + (text[i] - '0');
    // Checked per digit, so value cannot overflow. The limit admits 2147483648, which is valid
    // only once negated; without a minus the final range test rejects it.
    if (value > int64_t{INT32_MAX} + 1) return fail();
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return fail();
  return static_cast<int>(value);
}

}  // namespace quillon
