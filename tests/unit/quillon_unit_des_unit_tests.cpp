/*
 * Checks DES encryption of UTF-16 text in which each character counts as one byte, with the result
 * either as raw characters or as hex digits. Published known answers fix the cipher itself; the
 * later tests build on it with round trips and comparisons between keys. Text is filled with zero
 * bytes to whole blocks of eight, and trailing zeros are removed on the way back, which is why a
 * text ending in a null character is refused. Errors arrive as EDesException with a fixed message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "des_unit.h"

namespace {

// Text whose characters are the bytes spelled by `hex` (one char per byte).
std::u16string BytesText(std::string_view hex) {
  std::u16string out;
  // Takes two digits at a time, so "FF" becomes the single character U+00FF. A last digit without
  // a partner is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char16_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Widens char by char, which is right for ASCII only: where char is signed, a byte above 0x7F
// would turn into a different code unit.
std::u16string U16(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// Catches the base class and then checks the real type, so an error of the wrong class is reported
// as a failure and its message still compared. Without an exception the returned text matches no
// expected message.
template <typename Fn>
std::string ErrorOf(Fn fn) {
  try {
    fn();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(dynamic_cast<const EDesException*>(&e), nullptr);
    return e.what();
  }
  return "(no error)";
}

// Exactly eight characters, so the key is neither cut nor filled up in the tests that use it.
const std::u16string kKey = u"31415926";

// Classic DES known answers (ECB, no padding), key / plain / cipher.
struct TKnownAnswer {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};
const TKnownAnswer kKnownAnswers[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},  // "Now is t"
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    // All-zero key: a weak key, which must work like any other.
    {"0000000000000000", "0000000000000001", "166B40B44ABA4BD6"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},  // parity bits ignored
};

TEST(DesUnit, KnownAnswersBothWays) {
  for (const auto& v : kKnownAnswers) {
    SCOPED_TRACE(v.Key);
    const std::u16string key = BytesText(v.Key);
    EXPECT_EQ(DesEncryptHex(BytesText(v.Plain), key), U16(v.Cipher));
    EXPECT_EQ(DesEncryptText(BytesText(v.Plain), key), BytesText(v.Cipher));
    EXPECT_EQ(DesDecryptHex(U16(v.Cipher), key), BytesText(v.Plain));
    EXPECT_EQ(DesDecryptText(BytesText(v.Cipher), key), BytesText(v.Plain));
  }
}

TEST(DesUnit, BlocksAreIndependentAndInOrder) {
  const std::u16string key = BytesText("133457799BBCDFF1");
  const std::u16string one = BytesText("0123456789ABCDEF");
  // Equal blocks give equal digits, since no block depends on the one before. Each block takes 16
  // digits.
  EXPECT_EQ(
      DesEncryptHex(one + one + BytesText("4E6F772069732074"), key),
      u"85E813540F0AB40585E813540F0AB405" + DesEncryptHex(BytesText("4E6F772069732074"), key));
}

TEST(DesUnit, LengthsOfTheStoredForm) {
  // The digits are 16 for each started block of eight characters: 9 characters need two blocks and
  // so 32 digits. A full block gets no extra padding block, and empty text stays empty.
  const struct {
    size_t Chars;
    size_t Digits;
  } cases[] = {{0, 0}, {1, 16}, {7, 16}, {8, 16}, {9, 32}, {16, 32}, {17, 48}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chars);
    const std::u16string hex = DesEncryptHex(std::u16string(c.Chars, u'x'), kKey);
    EXPECT_EQ(hex.size(), c.Digits);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char16_t ch) {
      return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F');
    }));
  }
  EXPECT_EQ(DesDecryptHex(u"", kKey), u"");
  EXPECT_EQ(DesDecryptText(u"", kKey), u"");
}

TEST(DesUnit, RoundTripsEveryTextOfCharactersOneTo255) {
  std::u16string all;
  for (char16_t c = 1; c <= 0xFF; ++c) all += c;
  EXPECT_EQ(DesDecryptHex(DesEncryptHex(all, kKey), kKey), all);
  for (size_t len = 0; len <= 33; ++len) {
    std::u16string text;
    // The remainder is at most 254, so characters stay within 1 to 255 and none is null; for
    // length 2 the second one is 1 + 39 = 40. Lengths up to 33 reach one character past four full
    // blocks.
    for (size_t i = 0; i < len; ++i) text += static_cast<char16_t>(1 + (i * 37 + len) % 255);
    EXPECT_EQ(DesDecryptHex(DesEncryptHex(text, kKey), kKey), text) << len;
    EXPECT_EQ(DesDecryptText(DesEncryptText(text, kKey), kKey), text) << len;
  }
}

TEST(DesUnit, NullCharacters) {
  using namespace std::string_literals;
  // The s suffix keeps the null characters, at which a plain literal would end.
  for (const std::u16string& bad : {u"\0"s, u"abc\0"s, u"abcdefg\0"s, u"a\0\0"s}) {
    EXPECT_EQ(ErrorOf([&] { DesEncryptHex(bad, kKey); }), "Error: the last char is NULL char.");
    EXPECT_EQ(ErrorOf([&] { DesEncryptText(bad, kKey); }), "Error: the last char is NULL char.");
  }
  // Nulls followed by another character survive, even as the first character of a second block,
  // because only the end is stripped.
  for (const std::u16string& inner : {u"a\0b"s, u"\0\0x"s, u"abcdefgh\0z"s}) {
    EXPECT_EQ(DesDecryptHex(DesEncryptHex(inner, kKey), kKey), inner);
  }
}

TEST(DesUnit, CharactersAboveFFCountWithTheirLowByte) {
  using namespace std::string_literals;
  const struct {
    std::u16string Plain;
    std::u16string Back;
  } cases[] = {
      {u"x\u20ACy", u"x\u00ACy"},
      {u"ab\u0100", u"ab"},  // low byte zero at the end: lost with the padding
      {u"ab\u0100c", u"ab\0c"s},
      {u"\uFFFF", u"\u00FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesDecryptHex(DesEncryptHex(c.Plain, kKey), kKey), c.Back);
  }
}

TEST(DesUnit, ReadingTheStoredForm) {
  const std::u16string plain = u"password1";  // two blocks
  const std::u16string hex = DesEncryptHex(plain, kKey);
  ASSERT_EQ(hex.size(), 32u);
  std::u16string lower = hex;
  for (auto& c : lower) {
    if (c >= u'A' && c <= u'F') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  // Makes sure that the digits contain a letter; otherwise the lower case row would test nothing.
  ASSERT_NE(lower, hex);

  // Digits are read in pairs and only whole blocks are deciphered: 20 digits are ten bytes, of
  // which eight are used, and 15 digits give seven bytes and no block.
  const struct {
    const char* Name;
    std::u16string Stored;
    std::u16string Expected;
  } cases[] = {
      {"lower case", lower, plain},
      {"odd digit dropped", hex + u"7", plain},
      {"bad last unpaired char ignored", hex + u"G", plain},
      {"blank as last unpaired char ignored", hex + u" ", plain},
      {"20 digits give one block", hex.substr(0, 20), u"password"},
      {"15 digits give no block", hex.substr(0, 15), u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesDecryptHex(c.Stored, kKey), c.Expected) << c.Name;
  }

  for (char16_t bad : {u' ', u'\n', u'G', u'g', u'z', u'-'}) {
    for (size_t pos : {size_t{0}, size_t{5}, size_t{31}}) {
      std::u16string stored = hex;
      // Replaces a digit and keeps the length even, so the bad character belongs to a pair and
      // must be refused, unlike an unpaired one at the end.
      stored[pos] = bad;
      EXPECT_EQ(ErrorOf([&] { DesDecryptHex(stored, kKey); }), "Error: not a Hex String")
          << int(bad) << " at " << pos;
    }
  }
}

TEST(DesUnit, KeyRules) {
  const std::u16string plain = u"secret!";
  const auto hex = [&](std::u16string_view key) { return DesEncryptHex(plain, key); };
  using namespace std::string_literals;
  // Only the first eight characters of a key count, and a shorter key is filled with zero bytes.
  // Of wider characters the low byte is used, so U+0131 acts as '1' (0x31).
  EXPECT_EQ(hex(u"12345678"), hex(u"12345678and more"));
  EXPECT_EQ(hex(u"1234"), hex(u"1234\0\0\0\0"s));
  EXPECT_EQ(hex(u""), hex(u"\0\0\0\0\0\0\0\0"s));
  EXPECT_EQ(hex(u"\u0131\u0132\u3333\uFF34"), hex(u"1234"));
  // The lowest bit of each key byte is parity and plays no part ('8' 0x38, '9' 0x39);
  // the others do (':' 0x3A).
  EXPECT_EQ(hex(u"12345678"), hex(u"12345679"));
  EXPECT_NE(hex(u"12345678"), hex(u"1234567:"));
  // Deciphering needs the same key.
  EXPECT_NE(DesDecryptHex(hex(u"12345678"), u"87654321"), plain);
  EXPECT_EQ(DesDecryptHex(hex(u"12345678"), u"12345678"), plain);
}

TEST(DesUnit, HexDigitsToInt) {
  const struct {
    std::u16string Digits;
    int32_t Value;
  } cases[] = {{u"", 0},          {u"0", 0},        {u"FF", 255},
               {u"ff", 255},      {u"aB", 171},     {u"7FFFFFFF", INT32_MAX},
               {u"FFFFFFFF", -1}, {u"100000001", 1}};  // 32-bit arithmetic wraps
  for (const auto& c : cases) EXPECT_EQ(HexDigitsToInt(c.Digits), c.Value);
  // Blanks, signs, a 0x prefix and digits of other scripts are refused; only plain hex digits are
  // read.
  for (const char16_t* bad : {u" 1", u"1G", u"0x1", u"-1", u"\u0661"}) {
    EXPECT_EQ(ErrorOf([&] { HexDigitsToInt(bad); }), "Error: not a Hex String");
  }
}

TEST(DesUnit, ConcurrentCallsWithDifferentKeysDoNotMix) {
  const std::u16string plain = u"concurrent text";
  const std::u16string a = DesEncryptHex(plain, u"11111111");
  const std::u16string b = DesEncryptHex(plain, u"22222222");
  // With equal results a mix-up of the two keys could not be noticed.
  ASSERT_NE(a, b);
  // One counter per thread, so the threads share no element and need no lock. The values are read
  // only after both joins.
  std::vector<int> wrong(2, 0);
  const auto run = [&](int i, const std::u16string& key, const std::u16string& expected) {
    for (int n = 0; n < 3000; ++n) {
      if (DesEncryptHex(plain, key) != expected) ++wrong[i];
      if (DesDecryptHex(expected, key) != plain) ++wrong[i];
    }
  };
  std::thread t1(run, 0, u"11111111", a);
  std::thread t2(run, 1, u"22222222", b);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong, std::vector<int>(2, 0));
}

}  // namespace
