/*
 * Checks how typed amounts become text with two decimals under a given decimal separator, and
 * where that separator comes from. A table drives AmountText from input to shown text, with
 * unreadable input ending as zero. ParseAmount and FormatAmount are then tested on their own for
 * what the shown text cannot reveal, such as failure as opposed to a real zero. The last test
 * switches the process-wide numeric locale and has to put it back.
 */
#include <gtest/gtest.h>
#include <locale.h>

#include <limits>
#include <optional>
#include <string>

#include "AmountText.h"
#include "DecimalSeparator.h"
#include "Utf16.h"

using quillon::AmountText;
using quillon::FormatAmount;
using quillon::ParseAmount;

namespace {

// The pointers refer to string literals, so a row owns nothing. Shown uses the row's own Separator
// even when Text is refused: 12.5 under a comma gives 0,00.
struct TAmountCase {
  const char16_t* Text;
  char16_t Separator;
  const char16_t* Shown;
};

// Both sides of a comparison pass through this, so a failure prints as readable UTF-8 instead of
// UTF-16 code units.
std::string Printable(std::u16string_view text) {
  return quillon::Utf16ToUtf8(text);
}

TEST(AmountText, ReadsAndFormatsUnderTheGivenSeparator) {
  const TAmountCase cases[] = {
      // full stop as separator
      {u"12.5", u'.', u"12.50"},
      {u"1234567.891", u'.', u"1234567.89"},
      {u"2.675", u'.', u"2.67"},  // held as slightly less than 2.675
      {u"1.005", u'.', u"1.00"},  // likewise below the half
      {u"0.005", u'.', u"0.01"},  // held as slightly more than 0.005
      {u"-3", u'.', u"-3.00"},
      {u"-0.001", u'.', u"0.00"},  // rounds to zero: no sign
      {u"-0", u'.', u"0.00"},
      {u"+4.1", u'.', u"4.10"},
      {u" 7 ", u'.', u"7.00"},
      {u"\t8\t", u'.', u"8.00"},
      {u"1e2", u'.', u"100.00"},
      {u"2.5E-1", u'.', u"0.25"},
      {u"1e+3", u'.', u"1000.00"},
      {u".5", u'.', u"0.50"},
      {u"5.", u'.', u"5.00"},
      {u"007", u'.', u"7.00"},
      {u"123456789012345678901234567890", u'.', u"123456789012345677877719597056.00"},
      {u"abc", u'.', u"0.00"},
      {u"1,234.5", u'.', u"0.00"},  // no group separators
      {u"12,5", u'.', u"0.00"},
      {u"", u'.', u"0.00"},
      {u"   ", u'.', u"0.00"},
      {u".", u'.', u"0.00"},
      {u"-", u'.', u"0.00"},
      {u"+-1", u'.', u"0.00"},
      {u"1.2.3", u'.', u"0.00"},
      {u"1 2", u'.', u"0.00"},
      {u"1e", u'.', u"0.00"},
      {u"1e+", u'.', u"0.00"},
      {u"e5", u'.', u"0.00"},
      {u".e5", u'.', u"0.00"},
      {u"0x10", u'.', u"0.00"},
      {u"inf", u'.', u"0.00"},
      {u"nan", u'.', u"0.00"},
      {u"1e400", u'.', u"0.00"},  // beyond a double
      {u"12.5 EUR", u'.', u"0.00"},
      {u"\x0661\x0662", u'.', u"0.00"},  // digits other than ASCII
      {u"\xFF11\xFF12", u'.', u"0.00"},
      {u"\n5", u'.', u"0.00"},
      // comma as separator
      {u"12.5", u',', u"0,00"},
      {u"12,5", u',', u"12,50"},
      {u"-0,001", u',', u"0,00"},
      {u"1.234,5", u',', u"0,00"},
      {u",25e1", u',', u"2,50"},
      // a separator outside ASCII
      {u"12\x066B"
       u"5",
       u'\x066B',
       u"12\x066B"
       u"50"},
      {u"12.5", u'\x066B',
       u"0\x066B"
       u"00"},
  };
  for (const TAmountCase& c : cases) {
    // Names the row in a failure message; the check below is non-fatal, so later rows still run.
    SCOPED_TRACE("\"" + Printable(c.Text) + "\" with separator \"" +
                 Printable(std::u16string(1, c.Separator)) + "\"");
    EXPECT_EQ(Printable(AmountText(c.Text, c.Separator)), Printable(c.Shown));
  }
}

// AmountText shows 0.00 for both "0" and "abc"; only the empty optional tells them apart.
TEST(AmountText, ParseTellsAFailureFromZero) {
  EXPECT_EQ(ParseAmount(u"0", u'.'), 0.0);
  // Zero times any power of ten is zero, so a huge exponent alone must not count as overflow.
  EXPECT_EQ(ParseAmount(u"0e999999", u'.'), 0.0);
  EXPECT_EQ(ParseAmount(u"abc", u'.'), std::nullopt);
  EXPECT_EQ(ParseAmount(u"1e-400", u'.').value_or(0.0), 0.0);  // too small: zero either way
}

TEST(AmountText, FormatsLargeAndNonFiniteValues) {
  // 1e21 is exact in a double but too large for a 64-bit integer, so formatting cannot go through
  // one.
  EXPECT_EQ(Printable(FormatAmount(1e21, u'.')), "1000000000000000000000.00");
  // One sign, 309 integer digits, the separator and two decimals make 313 characters.
  EXPECT_EQ(FormatAmount(-1.7976931348623157e308, u'.').size(), 313u);
  EXPECT_EQ(Printable(FormatAmount(std::numeric_limits<double>::infinity(), u'.')), "0.00");
  EXPECT_EQ(Printable(FormatAmount(std::numeric_limits<double>::quiet_NaN(), u',')), "0,00");
}

TEST(DecimalSeparator, FollowsTheProcessNumericLocale) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer.
  const std::string saved = setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(setlocale(LC_NUMERIC, "C"), nullptr);
  EXPECT_EQ(quillon::RegionalDecimalSeparator(), u'.');

  bool found = false;
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8"}) {
    // A null result means the locale is not installed and leaves the current one, "C", in force.
    if (setlocale(LC_NUMERIC, name) == nullptr) continue;
    found = true;
    EXPECT_EQ(quillon::RegionalDecimalSeparator(), u',') << name;
    ASSERT_NE(setlocale(LC_NUMERIC, "C"), nullptr);
    // Reading again after the switch back catches a separator remembered from an earlier call.
    EXPECT_EQ(quillon::RegionalDecimalSeparator(), u'.') << "after " << name;
    break;
  }
  // Restored before the skip, which returns from the test at once.
  setlocale(LC_NUMERIC, saved.c_str());
  if (!found) GTEST_SKIP() << "no locale with a comma separator is installed";
}

}  // namespace
