#include "Translation.h"

#include <libintl.h>

#include <atomic>
#include <clocale>

namespace quillon {

namespace {

std::atomic<bool> gStarted{false};

}  // namespace

void StartTranslation(const std::filesystem::path& localeFolder) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, localeFolder.c_str());
  // Catalogues are read as UTF-8 whatever the locale's own character set.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
  gStarted = true;
}

bool TranslationStarted() {
  return gStarted;
}

const char* Translate(const char* text) {
  // The program's domain by name: GTK and WebKit keep their own domains.
  return gStarted ? dgettext(kTextDomain, text) : text;
}

const char* SourceText(const char* text) {
  return text;
}

}  // namespace quillon
