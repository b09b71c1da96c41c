#include "DecimalSeparator.h"

#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

namespace quillon {

namespace {

char16_t ReadSeparator(const char* numeric) {
  // The separator is spelled in the numeric locale's own character set; a private
  // locale object decodes it without touching the process's other categories.
  const locale_t own = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK, numeric, nullptr);
  if (own == nullptr) return u'.';
  const char* point = nl_langinfo_l(RADIXCHAR, own);
  wchar_t wide = 0;
  std::mbstate_t state{};
  const locale_t previous = uselocale(own);
  const size_t used = std::mbrtowc(&wide, point, std::strlen(point), &state);
  uselocale(previous);
  freelocale(own);
  if (used == 0 || used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) return u'.';
  if (wide <= 0 || wide > 0xFFFF || (wide >= 0xD800 && wide <= 0xDFFF)) return u'.';
  return static_cast<char16_t>(wide);
}

}  // namespace

char16_t RegionalDecimalSeparator() {
  const char* queried = setlocale(LC_NUMERIC, nullptr);  // a query: changes nothing
  const std::string_view numeric = queried != nullptr ? queried : "C";
  // Each amount shown asks, on the bridge's path to the display; building a locale object each
  // time is needless, as the answer changes only with the numeric locale's name.
  thread_local std::string lastName;
  thread_local char16_t lastSeparator = 0;
  if (lastSeparator == 0 || numeric != lastName) {
    lastName = numeric;
    lastSeparator = ReadSeparator(lastName.c_str());
  }
  return lastSeparator;
}

}  // namespace quillon
