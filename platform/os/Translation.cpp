#include "Translation.h"

#include <libintl.h>

#include <clocale>

namespace quillon {

void StartTranslation(const std::filesystem::path& localeFolder) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(kTextDomain, localeFolder.c_str());
  // Catalogues are read as UTF-8 whatever the locale's own character set.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* Translate(const char* text) {
  // The program's domain by name: GTK and WebKit keep their own domains.
  return dgettext(kTextDomain, text);
}

}  // namespace quillon
