#pragma once
// The system clipboard, written as plain text.
#include <string>

namespace quillon {

// Replaces everything on the clipboard with text (UTF-8). Window thread.
void SetClipboardText(const std::string& text);

}  // namespace quillon
