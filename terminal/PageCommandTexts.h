#pragma once
// Texts of the page commands and operator menu: clipboard texts of the frame lists,
// the comma text of a list, and the message-box texts of the commands' results.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Translation.h"

namespace quillon {

// Each identifier in signed decimal, each followed by CR LF.
std::string FrameIdsText(const std::vector<int64_t>& ids);
// Each name followed by CR LF (an unnamed frame gives an empty line).
std::string FrameNamesText(const std::vector<std::string>& names);

// Items joined by "," without blanks; an item is put in double quotes (inner quotes
// doubled) only when it contains a blank, a comma or a double quote.
std::string CommaText(const std::vector<std::string>& items);

// "Resolved IPs : " + the comma text of the addresses for code 0, else
// "There was a problem resolving the host.\r\nError code : " + code.
// Message-box texts are in the operator's language.
std::string ResolveHostResultText(int code, const std::vector<std::string>& addresses);
// The input box's caption and prompt, as written (translated where they are shown).
inline constexpr std::string_view kResolveHostCaption = N_("Resolve host");
inline constexpr std::string_view kResolveHostPrompt = N_("URL :");

std::string PdfResultText(bool written);
std::string PreferencesResultText(bool written);

// An error's text as the error box shows it: with a full stop added when it does not
// end in one (".", or "。" in a Chinese text).
std::string ErrorBoxText(std::string_view message);

// The open dialog's fixed filter (four choices, the first selected), as written (translated
// where it is shown).
inline constexpr std::string_view kOpenFileFilter =
    // TRANSLATORS: descriptions and patterns alternate, separated by "|"; translate only the
    // descriptions and keep every "|" and pattern.
    N_("HTML files|*.htm;*.html|Text files|*.txt|PDF files|*.pdf|Image files|*.jpg;*.jpeg;*.png;*."
       "bmp;*.gif");
// "file:///" followed by the chosen absolute path (its leading "/" not repeated),
// otherwise unchanged: blanks and other characters stay as they are.
std::string OpenFileUrl(std::string_view path);

}  // namespace quillon
