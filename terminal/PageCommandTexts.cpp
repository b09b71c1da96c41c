/*
 * Turns values handed in by the caller into display, clipboard and URL strings, keeping no state,
 * so the functions can be called in any order. The result sentences are looked up in the
 * translation first and filled in afterwards; the lists, the quoting and the URL are the same in
 * every language.
 */
#include "PageCommandTexts.h"

#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

std::string FrameIdsText(const std::vector<int64_t>& ids) {
  std::string text;
  for (int64_t id : ids) text += std::to_string(id) + "\r\n";
  return text;
}

std::string FrameNamesText(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + "\r\n";
  return text;
}

std::string CommaText(const std::vector<std::string>& items) {
  std::string text;
  // A flag rather than a test for empty text: an empty first item adds nothing, yet {"", "x"} must
  // still give ",x".
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    if (item.find_first_of(" ,\"") == std::string::npos) {
      text += item;
      continue;
    }
    text += '"';
    for (char c : item) {
      // The item 5" becomes "5""" here: opening quote, 5, the doubled quote, closing quote.
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::string ResolveHostResultText(int code, const std::vector<std::string>& addresses) {
  if (code != 0)
    return std::string(_("There was a problem resolving the host.")) + "\r\n" +
           FormatText(_("Error code : %d"), code);
  // The temporary comma text lives until the full expression ends, so its c_str() stays valid
  // while FormatText reads it.
  return FormatText(_("Resolved IPs : %s"), CommaText(addresses).c_str());
}

std::string PdfResultText(bool written) {
  return written ? _("The PDF file was generated successfully")
                 : _("There was a problem generating the PDF file.");
}

std::string PreferencesResultText(bool written) {
  return written ? _("The preferences file was generated successfully")
                 : _("There was a problem generating the preferences file.");
}

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // A translated text may end in the ideographic full stop instead.
  constexpr std::string_view kIdeographicFullStop = "\u3002";
  // The ideographic stop takes several bytes in UTF-8, so back() alone cannot recognise it. An
  // empty message becomes ".".
  if (text.empty() || (text.back() != '.' && !text.ends_with(kIdeographicFullStop))) text += '.';
  return text;
}

std::string OpenFileUrl(std::string_view path) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return "file:///" + std::string(path);
}

}  // namespace quillon
