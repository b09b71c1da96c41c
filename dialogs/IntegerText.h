#pragma once
// Text to integer conversion with the platform's conversion error.
#include <stdexcept>
#include <string>
#include <string_view>

// Raised when a text is not a valid integer.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace quillon {

// Decimal text with optional leading blanks and sign, within the 32-bit signed range.
// Anything else throws EConvertError("'<text>' is not a valid integer value").
int StrToInt(std::string_view text);

}  // namespace quillon
