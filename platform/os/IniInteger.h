#pragma once
// Integer values of profile files as the settings file's integer keys read them:
// a text longer than two characters that begins with "0x" (any case) has those two
// characters read as "$"; then leading spaces, an optional "+" or "-", and either
// decimal digits or hexadecimal digits behind "$", "x", "X", "0x" or "0X", with
// nothing after the digits. Decimal numbers must lie in the signed 32-bit range;
// hexadecimal ones may use all 32 bits ($FFFFFFFF is -1).
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillon {

// Nothing when the text is empty or does not convert.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

}  // namespace quillon
