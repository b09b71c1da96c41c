// Amounts for the customer display. Input: a separator byte, then the amount as UTF-16
// code units. The display text has the form -?digits<sep>two digits and reads back to
// itself.
#include "AmountText.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char16_t separator = data[0] % 2 ? u',' : u'.';
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  for (const std::u16string& text : {fuzz::Units(rest), std::u16string(rest.begin(), rest.end())}) {
    const std::u16string shown = quillon::AmountText(text, separator);
    FUZZ_CHECK(shown.size() >= 4 && shown[shown.size() - 3] == separator);
    for (size_t i = shown[0] == u'-' ? 1 : 0; i < shown.size(); ++i) {
      FUZZ_CHECK(i == shown.size() - 3 || (shown[i] >= u'0' && shown[i] <= u'9'));
    }
    FUZZ_CHECK(quillon::ParseAmount(shown, separator).has_value());
    FUZZ_CHECK(quillon::AmountText(shown, separator) == shown);
  }
  return 0;
}
