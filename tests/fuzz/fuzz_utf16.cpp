// UTF-8 and UTF-16 conversions. Input: any bytes, read as UTF-8 and as UTF-16 code units.
// Valid text goes there and back unchanged; anything else settles after one round.
#include "FuzzSupport.h"
#include "Utf16.h"

namespace {

bool HasUnpairedSurrogate(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      ++i;
    } else if (s[i] >= 0xD800 && s[i] <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillon::Utf16ToUtf8;
  using quillon::Utf8ToUtf16;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string once = Utf16ToUtf8(Utf8ToUtf16(bytes));
  FUZZ_CHECK(Utf16ToUtf8(Utf8ToUtf16(once)) == once);
  FUZZ_CHECK(!HasUnpairedSurrogate(Utf8ToUtf16(bytes)));

  const std::u16string units = fuzz::Units(bytes);
  const std::u16string back = Utf8ToUtf16(Utf16ToUtf8(units));
  if (!HasUnpairedSurrogate(units)) FUZZ_CHECK(back == units);
  FUZZ_CHECK(back.size() == units.size() || HasUnpairedSurrogate(units));
  return 0;
}
