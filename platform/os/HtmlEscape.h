#pragma once
// Outside text (a page's address, a server's words, a translated text) as HTML text: the one
// way such text enters a document the program builds.
#include <string>

namespace quillon {

// text with &, <, >, " and ' replaced by character references; safe in element content and in
// a quoted attribute value.
std::string HtmlEscape(const std::string& text);

}  // namespace quillon
