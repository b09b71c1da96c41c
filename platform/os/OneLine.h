#pragma once
// Outside text (what a web process claims, a page's words) as one line of the support log or
// the status bar: the one way such text enters a line the program writes.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillon {

// text as one printable line: control characters, backslashes and bytes that are not UTF-8
// written as \xNN, and at most maxBytes of text kept; a longer text ends in "..." and its size
// in bytes.
std::string OneLine(std::string_view text, std::size_t maxBytes = 80);

}  // namespace quillon
