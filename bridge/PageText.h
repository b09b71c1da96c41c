#pragma once
// Page texts handed from script to the program.
#include <jsc/jsc.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillon::bridge {

// Decodes a JSON string literal (quotes included) into UTF-8. An escaped unpaired UTF-16
// surrogate becomes U+FFFD; \u0000 becomes a NUL byte. Nothing for a malformed literal.
std::optional<std::string> DecodeJsonString(std::string_view literal);

// The whole text of a script string value, U+0000 included, as UTF-8 (an unpaired surrogate
// becomes U+FFFD). Any other kind of value gives an empty text; the page's own conversion code
// (toString, toJSON, a replaced JSON.stringify) is never run. Nothing when the engine cannot
// hand the string over whole: never a shortened text.
std::optional<std::string> StringArgumentText(JSCValue* value);

}  // namespace quillon::bridge
