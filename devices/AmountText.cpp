/*
 * Converts amounts between display text and double without consulting the locale; the caller
 * supplies the separator. ParseAmount checks the grammar itself while it builds a plain ASCII
 * spelling for std::from_chars, FormatAmount writes two fixed decimals, and AmountText chains the
 * two. With a comma as separator, " +1,5e1 " becomes "1.5e1", then 15, then "15,00".
 */
#include "AmountText.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quillon {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsSign(char16_t c) {
  return c == u'+' || c == u'-';
}

}  // namespace

std::optional<double> ParseAmount(std::u16string_view text, char16_t separator) {
  size_t i = 0;
  size_t end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;

  // The same number spelled for std::from_chars: no "+", a full stop as separator.
  std::string plain;
  if (i < end && IsSign(text[i])) {
    if (text[i] == u'-') plain.push_back('-');
    ++i;
  }
  size_t digits = 0;
  bool separatorSeen = false;
  for (; i < end; ++i) {
    if (IsDigit(text[i])) {
      plain.push_back(static_cast<char>(text[i]));
      // Counts digits on both sides of the separator, so ",5" and "5," are numbers and "," alone
      // is not.
      ++digits;
    } else if (text[i] == separator && !separatorSeen) {
      plain.push_back('.');
      separatorSeen = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < end && (text[i] == u'e' || text[i] == u'E')) {
    plain.push_back('e');
    ++i;
    if (i < end && IsSign(text[i])) plain.push_back(static_cast<char>(text[i++]));
    size_t exponentDigits = 0;
    for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits) {
      plain.push_back(static_cast<char>(text[i]));
    }
    if (exponentDigits == 0) return std::nullopt;
  }
  // Leftover characters reject the whole text: with a full stop as separator, "1,234.50" stops at
  // the comma and does not read as 1.
  if (i != end) return std::nullopt;

  double value = 0;
  const char* last = plain.data() + plain.size();
  const auto [stop, error] = std::from_chars(plain.data(), last, value);
  if (error != std::errc() || stop != last) return std::nullopt;  // out of range included
  return value;
}

std::u16string FormatAmount(double value, char16_t separator) {
  // Infinity and NaN have no digits to show and count as 0.
  if (!std::isfinite(value)) value = 0;
  // Enough for the largest double written out in full with two decimals.
  char buffer[400];
  const auto [stop, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  std::string_view fixed(buffer, error == std::errc() ? stop - buffer : 0);
  if (fixed.empty()) fixed = "0.00";
  // Looks past the sign for a digit other than 0: -0.004 is written "-0.00" and loses its sign,
  // while "-0.01" keeps it.
  if (fixed.front() == '-' && fixed.find_first_not_of("0.", 1) == std::string_view::npos) {
    fixed.remove_prefix(1);  // rounds to zero: no sign
  }
  std::u16string text;
  text.reserve(fixed.size());
  for (const char c : fixed) text.push_back(c == '.' ? separator : static_cast<char16_t>(c));
  return text;
}

std::u16string AmountText(std::u16string_view text, char16_t separator) {
  return FormatAmount(ParseAmount(text, separator).value_or(0.0), separator);
}

}  // namespace quillon
