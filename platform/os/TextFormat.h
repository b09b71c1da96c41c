#pragma once
// printf-style formatting of a text with values, for texts in the operator's language: the
// catalogue's translation may reorder the values ("%2$s … %1$s"), and the compiler checks the
// values against the source text.
#include <string>

namespace quillon {

[[gnu::format(printf, 1, 2)]] std::string FormatText(const char* format, ...);

}  // namespace quillon
