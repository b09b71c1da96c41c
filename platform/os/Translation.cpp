#include "Translation.h"

#include <libintl.h>

#include <atomic>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace quillon {

namespace {

std::atomic<bool> gStarted{false};
// The English forms of the texts written in another language (the given Chinese dialog texts),
// from the English catalogue; used where the desktop's language is neither Chinese nor has a
// catalogue of its own for them. Filled before gStarted, read only afterwards.
std::map<std::string, std::string, std::less<>> gEnglishForms;

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) > 0x7f) return false;
  return true;
}

// The language gettext reads messages in: the first of LANGUAGE (unless the messages' locale is
// C), else that locale's name.
std::string MessageLanguage() {
  const char* locale = std::setlocale(LC_MESSAGES, nullptr);
  const std::string name = locale ? locale : "C";
  if (name == "C" || name == "POSIX") return name;
  if (const char* language = std::getenv("LANGUAGE"); language && *language) {
    const std::string list = language;
    return list.substr(0, list.find(':'));
  }
  return name;
}

// The entries with a non-ASCII original of a GNU message catalogue (.mo); nothing when the file
// is missing or malformed.
std::map<std::string, std::string, std::less<>> NonAsciiEntries(
    const std::filesystem::path& moFile) {
  std::ifstream in(moFile, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::string, std::less<>> entries;
  const auto word = [&data](std::size_t at, bool swap, std::uint32_t& value) {
    if (at > data.size() || data.size() - at < 4) return false;
    std::memcpy(&value, data.data() + at, 4);
    if (swap) value = __builtin_bswap32(value);
    return true;
  };
  std::uint32_t magic = 0, count = 0, originals = 0, translations = 0;
  if (!word(0, false, magic)) return entries;
  const bool swap = magic == 0xde120495u;
  if (!swap && magic != 0x950412deu) return entries;
  if (!word(8, swap, count) || !word(12, swap, originals) || !word(16, swap, translations))
    return entries;
  const auto text = [&](std::uint32_t table, std::uint32_t index, std::string& out) {
    std::uint32_t length = 0, offset = 0;
    const std::size_t at = static_cast<std::size_t>(table) + 8u * index;
    if (!word(at, swap, length) || !word(at + 4, swap, offset)) return false;
    if (offset > data.size() || data.size() - offset < length) return false;
    out.assign(data, offset, length);
    return true;
  };
  for (std::uint32_t i = 0; i < count && i < data.size() / 8; ++i) {
    std::string original, translation;
    if (!text(originals, i, original) || !text(translations, i, translation)) break;
    if (original.empty() || IsAscii(original) || translation.empty()) continue;
    // A text with a context or plural forms holds NUL bytes; the program uses neither here.
    if (original.find('\0') != std::string::npos) continue;
    entries.emplace(std::move(original), translation.substr(0, translation.find('\0')));
  }
  return entries;
}

}  // namespace

void StartTranslation(const std::filesystem::path& localeFolder) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, localeFolder.c_str());
  // Catalogues are read as UTF-8 whatever the locale's own character set.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  gStarted = false;
  gEnglishForms.clear();
  if (MessageLanguage().rfind("zh", 0) != 0)
    gEnglishForms = NonAsciiEntries(localeFolder / "en" / "LC_MESSAGES" / "quillon.mo");
  gStarted = true;
}

bool TranslationStarted() {
  return gStarted;
}

const char* Translate(const char* text) {
  if (!gStarted) return text;
  // The program's domain by name: GTK and WebKit keep their own domains.
  const char* translated = dgettext(kTextDomain, text);
  if (translated != text || gEnglishForms.empty()) return translated;
  const auto english = gEnglishForms.find(std::string_view(text));
  return english == gEnglishForms.end() ? text : english->second.c_str();
}

const char* SourceText(const char* text) {
  return text;
}

}  // namespace quillon
