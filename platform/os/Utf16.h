#pragma once
// Conversions between the program's UTF-8 text and UTF-16 code units, which the
// password cipher, page script and display protocol count in.
#include <string>
#include <string_view>

namespace quillon {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace quillon
