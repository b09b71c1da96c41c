// The password cipher. Input: key and text, separated by 0x1E. Enciphered text deciphers
// to the original; any hexadecimal text either deciphers or fails with the cipher's error.
#include "FuzzSupport.h"
#include "des_unit.h"

namespace {

std::u16string Latin1(std::string_view bytes) {
  std::u16string out;
  for (char c : bytes) out += static_cast<char16_t>(static_cast<uint8_t>(c));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto f = fuzz::Fields(data, size, 2);
  const std::u16string key = Latin1(f[0]);
  const std::u16string plain = Latin1(f[1]);

  if (!plain.empty() && plain.back() == 0) {
    bool refused = false;
    try {
      static_cast<void>(DesEncryptHex(plain, key));
    } catch (const EDesException&) {
      refused = true;
    }
    FUZZ_CHECK(refused);
  } else {
    const std::u16string hex = DesEncryptHex(plain, key);
    FUZZ_CHECK(hex.size() == (plain.size() + 7) / 8 * 16);
    for (char16_t c : hex) FUZZ_CHECK((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
    FUZZ_CHECK(DesDecryptHex(hex, key) == plain);
    FUZZ_CHECK(DesDecryptText(DesEncryptText(plain, key), key) == plain);
  }

  // The text read as stored hexadecimal form, wide characters included.
  for (const std::u16string& stored : {plain, fuzz::Units(f[1])}) {
    try {
      const std::u16string out = DesDecryptHex(stored, key);
      FUZZ_CHECK(out.empty() || out.back() != 0);
    } catch (const EDesException&) {
    }
    try {
      static_cast<void>(HexDigitsToInt(stored));
    } catch (const EDesException&) {
    }
  }
  return 0;
}
