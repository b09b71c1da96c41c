#pragma once
// JavaScript string literals for script text that the program builds.
#include <string>
#include <string_view>

namespace quillon {

// `text` (UTF-8) as a double-quoted JavaScript string literal that evaluates to
// exactly that text: backslash and double quote are escaped, and every
// character below U+0020, U+007F, '<', '>', U+2028 and U+2029 is written as
// \uXXXX. Other characters stay as they are (UTF-8). Invalid UTF-8 sequences
// become U+FFFD. The literal is also a valid JSON string.
std::string JsStringLiteral(std::string_view text);

}  // namespace quillon
