// The settings accessor over a real settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ProgramFolder.h"
#include "TempFolder.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace fs = std::filesystem;

namespace {

// Drives the settings accessor against real files and compares both the values read and the exact
// bytes written. Most tests bind a TIniprocess to a path in a temporary folder, change the file
// through setters or directly with WriteBytes, and read it back. Getters fall back to defaults
// when a key is missing, and integers also when the text does not convert. A setter either stores
// its value or throws, leaving the file's earlier content as it was.
TEST(TIniprocess, BindsToProgramFolderWithoutTouchingDisk) {
  const TIniprocess ini;
  EXPECT_EQ(ini.FileName(), quillon::ProgramFolder() / "Softconfig.ini");
}

TEST(TIniprocess, DefaultsWithoutFile) {
  TTempFolder dir;
  const TIniprocess ini(dir / "Softconfig.ini");
  EXPECT_EQ(ini.UserCode(), "boss");
  EXPECT_EQ(ini.UserPass(), "");
  EXPECT_EQ(ini.PayMoney(), "0");
  EXPECT_EQ(ini.AuthCode(), kDefaultAuthCode);
  EXPECT_EQ(std::string(kDefaultAuthCode).size(), 3u);
  EXPECT_EQ(ini.Showcomi(), 2);
  EXPECT_EQ(ini.ShowcomBaud(), 2400);
  // Reading defaults must not create the file.
  EXPECT_FALSE(fs::exists(dir / "Softconfig.ini"));
}

TEST(TIniprocess, PropertiesUseTheirSectionsAndKeys) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  ini.SetAuthCode("123");
  ini.SetUserCode("anna");
  ini.SetUserPass("0A1B");
  ini.SetPayMoney("12.5");
  // The first setter creates the file and its section, and later keys are appended in the order
  // they are set. UserPass is stored under the key "Pass", not under its own name.
  EXPECT_EQ(ReadBytes(ini.FileName()),
            "[Config]\nAuthCode=123\nUserCode=anna\nPass=0A1B\nPayMoney=12.5\n");
  EXPECT_EQ(ini.AuthCode(), "123");
  EXPECT_EQ(ini.UserCode(), "anna");
  EXPECT_EQ(ini.UserPass(), "0A1B");
  EXPECT_EQ(ini.PayMoney(), "12.5");

  WriteBytes(ini.FileName(), "[ClientShow]\nCom=5\nbaud=9600\n");
  EXPECT_EQ(ini.Showcomi(), 5);
  EXPECT_EQ(ini.ShowcomBaud(), 9600);
}

TEST(TIniprocess, EmptyWriteKeepsKeyAndReadsEmpty) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  ini.SetUserPass("0A1B");
  ini.SetUserPass("");
  EXPECT_EQ(ReadBytes(ini.FileName()), "[Config]\nPass=\n");
  EXPECT_EQ(ini.UserPass(), "");
  ini.SetUserCode("");
  // A key that is present but empty differs from a missing one: only the missing key gives the
  // default.
  EXPECT_EQ(ini.UserCode(), "");  // not the default "boss"
  ini.SetPayMoney("");
  EXPECT_EQ(ini.PayMoney(), "");
}

// Texts that the profile reader would trim or unquote still read back unchanged.
TEST(TIniprocess, TextsReadBackExactly) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  for (const std::string code : {" lead", "trail ", "\"quoted\"", "'single'", "\"", "a\"b", "x\\y",
                                 "\t tab\t", "plain", "\t\x1B", "\v", "\"\t'"}) {
    ini.SetUserCode(code);
    EXPECT_EQ(ini.UserCode(), code);
  }
  ini.SetAuthCode("123");
  // A plain value is written without quotes around it; these are only for texts that would
  // otherwise be trimmed or unquoted.
  EXPECT_NE(ReadBytes(ini.FileName()).find("AuthCode=123\n"), std::string::npos);
}

TEST(TIniprocess, HandEditedFileKeepsUnknownLines) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  // Section and key are found whatever their case, and the blanks around the '=' and the value are
  // not part of them.
  const std::string before =
      "; edited by hand\r\n[config]\r\nusercode = Anna \r\nTheme=dark\r\n\r\n[Extra]\r\nKey=1\r\n";
  WriteBytes(ini.FileName(), before);
  EXPECT_EQ(ini.UserCode(), "Anna");
  ini.SetUserCode("Bert");
  ini.SetUserPass("FF");
  // Only the matching line is rewritten, with the file's own spelling of the key but without its
  // blanks. The new Pass line goes after the section's last entry, before the blank line, and
  // takes the file's CR LF.
  EXPECT_EQ(ReadBytes(ini.FileName()),
            "; edited by hand\r\n[config]\r\nusercode=Bert\r\nTheme=dark\r\nPass=FF\r\n\r\n"
            "[Extra]\r\nKey=1\r\n");
}

TEST(TIniprocess, EveryReadGoesToTheFile) {
  TTempFolder dir;
  const TIniprocess ini(dir / "Softconfig.ini");
  WriteBytes(ini.FileName(), "[Config]\nUserCode=one\n[ClientShow]\nCom=1\n");
  EXPECT_EQ(ini.UserCode(), "one");
  EXPECT_EQ(ini.Showcomi(), 1);
  // The same object sees the new content, so no value may be cached between reads.
  WriteBytes(ini.FileName(), "[Config]\nUserCode=two\n[ClientShow]\nCom=4\n");
  EXPECT_EQ(ini.UserCode(), "two");
  EXPECT_EQ(ini.Showcomi(), 4);
}

TEST(TIniprocess, IntegerConversion) {
  // An expected 2 stands for the default, given whenever the text is not a number as a whole. A
  // number is an optional sign, an optional 0x, x or $ prefix, then digits: "-$a" is -10, but
  // "$-3" has its sign after the prefix and gives 2. Decimals must fit a signed 32-bit int.
  // Hexadecimals may use all 32 bits and wrap, so $FFFFFFFF is -1, while $100000000 needs a 33rd
  // bit and gives 2.
  struct TCase {
    const char* Value;
    int Expected;
  } cases[] = {
      {"0", 0},
      {"", 2},
      {"abc", 2},
      {"COM3", 2},
      {"3x", 2},
      {"3 4", 2},
      {"0x3", 3},
      {"0X1f", 31},
      {"$3", 3},
      {"x3", 3},
      {"X3", 3},
      {"-0x3", -3},
      {"-$a", -10},
      {"0x", 2},
      {"$", 2},
      {"x", 2},
      {"-", 2},
      {"+", 2},
      {"$-3", 2},
      {"- 3", 2},
      {"+-3", 2},
      {"0x0x3", 2},
      {"-1", -1},
      {"+5", 5},
      {"007", 7},
      {"\"  7\"", 7},  // quotes keep the blanks, which the conversion skips
      {"\"7 \"", 2},   // nothing may follow the digits
      {"2147483647", 2147483647},
      {"2147483648", 2},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 2},
      {"4294967296", 2},
      {"99999999999999999999", 2},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},
      {"$100000000", 2},
      {"1.5", 2},
      {"1e3", 2},
  };
  TTempFolder dir;
  const TIniprocess ini(dir / "Softconfig.ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Com=") + c.Value);
    WriteBytes(ini.FileName(), std::string("[ClientShow]\nCom=") + c.Value + "\n");
    EXPECT_EQ(ini.Showcomi(), c.Expected);
  }
  // Each integer has its own default: the unreadable baud gives 2400, and Com, now missing from
  // the file, gives 2.
  WriteBytes(ini.FileName(), "[ClientShow]\nbaud=fast\n");
  EXPECT_EQ(ini.ShowcomBaud(), 2400);
  EXPECT_EQ(ini.Showcomi(), 2);
}

TEST(TIniprocess, RefusedWriteRaisesWithFullPath) {
  TTempFolder dir;
  const fs::path missingFolder = dir / "missing" / "Softconfig.ini";
  TIniprocess absent(missingFolder);
  try {
    absent.SetUserCode("x");
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + missingFolder.string());
  }
  // The failed write must not have created the missing folder either.
  EXPECT_FALSE(fs::exists(dir / "missing"));

  // A relative name is reported as the full path it stands for.
  const fs::path cwd = fs::current_path();
  // The working folder is changed only while the object is constructed and restored before the
  // write. The error can name the right path only if the relative name is made absolute in the
  // constructor.
  fs::current_path(dir.Path());
  fs::create_directory("Softconfig.ini");  // a folder where the file should be
  TIniprocess relative("Softconfig.ini");
  fs::current_path(cwd);
  EXPECT_THROW(
      {
        try {
          relative.SetUserPass("AB");
        } catch (const EIniFileException& e) {
          EXPECT_EQ(std::string(e.what()), "Unable to write to " +
                                               (dir / "Softconfig.ini").string() +
                                               ": it is not a regular file");
          // Thrown on after its text is checked, so that EXPECT_THROW still sees the exception and
          // its type.
          throw;
        }
      },
      EIniFileException);

  // A read-only file: nothing is stored, and the earlier writes stay.
  TIniprocess ini(dir / "ro.ini");
  ini.SetUserCode("kept");
  ASSERT_EQ(chmod(ini.FileName().c_str(), 0444), 0);
  const std::string before = ReadBytes(ini.FileName());
  EXPECT_THROW(ini.SetAuthCode("999"), EIniFileException);
  EXPECT_THROW(ini.SetUserCode("lost"), EIniFileException);
  // Covers both refused writes, a new key and a changed one: the file stays the same byte for
  // byte.
  EXPECT_EQ(ReadBytes(ini.FileName()), before);
  EXPECT_EQ(ini.UserCode(), "kept");
  EXPECT_EQ(ini.AuthCode(), kDefaultAuthCode);
}

// Values the file cannot hold whole are refused with their cause, never stored changed.
TEST(TIniprocess, ValuesTheFileCannotHoldAreRefusedWithTheirCause) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  ini.SetUserPass("AB");
  ini.SetUserCode("kept");
  const std::string before = ReadBytes(ini.FileName());
  const std::string prefix = "Unable to store UserCode in " + ini.FileName().string() + ": ";
  // Written as it is, the first value would add lines of its own, among them a Pass=00 that could
  // replace the stored password. The values with a NUL are built with an explicit length, because
  // a plain literal would end at it. 2048 characters is one more than a read returns.
  const struct {
    const char* Name;
    std::string Value;
    std::string Cause;
  } cases[] = {
      {"line break", "x\n[Config]\nPass=00",
       "the value holds a line break, which the file cannot hold"},
      {"carriage return", "x\ry", "the value holds a line break, which the file cannot hold"},
      // Needs the extra quotes; a cut at the NUL would take the closing quote with it.
      {"NUL in a quoted value", std::string("\t\x1B\0", 3),
       "the value holds U+0000, which the file cannot hold"},
      // Would store an empty code where codes are only replaced by others.
      {"just NUL", std::string(1, '\0'), "the value holds U+0000, which the file cannot hold"},
      {"longer than a read returns", std::string(2048, 'a'),
       "the value is longer than 2047 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      ini.SetUserCode(c.Value);
      // Reached only if the setter did not throw. ADD_FAILURE lets the remaining cases run,
      // whereas FAIL would leave the test.
      ADD_FAILURE() << "stored";
    } catch (const EIniValueException& e) {
      // A value that cannot be stored raises EIniValueException with the key, file and cause,
      // while the file errors tested above raise EIniFileException.
      EXPECT_EQ(std::string(e.what()), prefix + c.Cause);
    }
    EXPECT_EQ(ReadBytes(ini.FileName()), before);
  }
  EXPECT_EQ(ini.UserCode(), "kept");
  EXPECT_EQ(ini.UserPass(), "AB");
  // The longest value a read returns is stored.
  ini.SetUserCode(std::string(2047, 'a'));
  // 2047 characters come back uncut, which puts the limit exactly between this value and the
  // refused one of 2048.
  EXPECT_EQ(ini.UserCode(), std::string(2047, 'a'));
}

// A file with old Mac line ends is read like one with CR LF, and a write keeps its style.
TEST(TIniprocess, FileWithCarriageReturnLineEnds) {
  TTempFolder dir;
  TIniprocess ini(dir / "Softconfig.ini");
  WriteBytes(ini.FileName(), "[Config]\rUserCode=anna\rAuthCode=321\r[ClientShow]\rCom=4\r");
  EXPECT_EQ(ini.UserCode(), "anna");
  EXPECT_EQ(ini.AuthCode(), "321");
  EXPECT_EQ(ini.Showcomi(), 4);
  ini.SetUserCode("bert");
  ini.SetUserPass("FF");
  // The added Pass line closes the [Config] section and ends with a lone CR like its neighbours; a
  // line feed here would mix two styles in one file.
  EXPECT_EQ(ReadBytes(ini.FileName()),
            "[Config]\rUserCode=bert\rAuthCode=321\rPass=FF\r[ClientShow]\rCom=4\r");
}

}  // namespace
