/*
 * Enciphers and deciphers text with nettle's DES, each 8-byte block on its own, so equal blocks
 * under one key give equal cipher blocks. The hexadecimal functions are a layer over the text
 * functions, and both directions run through MakeKey and CryptBlocks, differing in the nettle
 * function they pass. No state is kept between calls.
 */
#include "des_unit.h"

#include <nettle/des.h>

#include <array>

namespace {

constexpr size_t kBlock = DES_BLOCK_SIZE;

// The key schedule for the first 8 key characters (low 8 bits each), padded
// with zero bytes. Parity bits are ignored, and weak keys are used like any
// other: nettle fills the schedule for them and only reports them in its
// return value.
des_ctx MakeKey(std::u16string_view key) {
  std::array<uint8_t, DES_KEY_SIZE> bytes{};
  for (size_t i = 0; i < bytes.size() && i < key.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(key[i] & 0xFF);
  }
  des_ctx ctx;
  static_cast<void>(des_set_key(&ctx, bytes.data()));
  return ctx;
}

using CryptFn = void (*)(const des_ctx*, size_t, uint8_t*, const uint8_t*);

// Runs `fn` over every whole block of `text` (characters taken as bytes).
std::u16string CryptBlocks(CryptFn fn, const des_ctx& ctx, std::u16string_view text) {
  std::u16string out;
  const size_t blocks = text.size() / kBlock;
  out.reserve(blocks * kBlock);
  for (size_t b = 0; b < blocks; ++b) {
    std::array<uint8_t, kBlock> in{};
    std::array<uint8_t, kBlock> res{};
    for (size_t i = 0; i < kBlock; ++i) {
      // A character above U+00FF loses its high byte here: U+0141 goes in as 0x41 and deciphers to
      // "A". CipheredPassword detects this by deciphering its result and comparing it with the
      // password.
      in[i] = static_cast<uint8_t>(text[b * kBlock + i] & 0xFF);
    }
    fn(&ctx, kBlock, res.data(), in.data());
    for (uint8_t byte : res) out += static_cast<char16_t>(byte);
  }
  return out;
}

constexpr char kNotHex[] = N_("Error: not a Hex String");
constexpr char kLastCharNul[] = N_("Error: the last char is NULL char.");

int HexDigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

}  // namespace

std::u16string DesEncryptText(std::u16string_view plain, std::u16string_view key) {
  // Deciphering strips every trailing U+0000 as padding, so one that belonged to the text would be
  // lost.
  if (!plain.empty() && plain.back() == u'\0') {
    throw EDesException(kLastCharNul, quillon::Translate(kLastCharNul));
  }
  const des_ctx ctx = MakeKey(key);
  std::u16string padded(plain);
  // Rounds up to whole blocks, since CryptBlocks drops a partial one: 5 characters become (5 + 7)
  // / 8 * 8 = 8, while 8 stay 8 and an empty text stays empty.
  padded.resize((padded.size() + kBlock - 1) / kBlock * kBlock, u'\0');
  return CryptBlocks(&des_encrypt, ctx, padded);
}

std::u16string DesDecryptText(std::u16string_view cipher, std::u16string_view key) {
  const des_ctx ctx = MakeKey(key);
  std::u16string plain = CryptBlocks(&des_decrypt, ctx, cipher);
  while (!plain.empty() && plain.back() == u'\0') plain.pop_back();
  return plain;
}

std::u16string DesEncryptHex(std::u16string_view plain, std::u16string_view key) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  const std::u16string cipher = DesEncryptText(plain, key);
  std::u16string hex;
  hex.reserve(cipher.size() * 2);
  for (char16_t c : cipher) {
    hex += kDigits[(c >> 4) & 0xF];
    hex += kDigits[c & 0xF];
  }
  return hex;
}

std::u16string DesDecryptHex(std::u16string_view hex, std::u16string_view key) {
  std::u16string cipher;
  cipher.reserve(hex.size() / 2);
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    cipher += static_cast<char16_t>(HexDigitsToInt(hex.substr(i, 2)));
  }
  return DesDecryptText(cipher, key);
}

int32_t HexDigitsToInt(std::u16string_view digits) {
  uint32_t value = 0;
  for (char16_t c : digits) {
    const int digit = HexDigitValue(c);
    if (digit < 0) throw EDesException(kNotHex, quillon::Translate(kNotHex));
    // Unsigned arithmetic lets more than eight digits wrap without signed overflow: the upper
    // digits drop out. "1F" gives 1 * 16 + 15 = 31, and "FFFFFFFF" comes back as -1.
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}
