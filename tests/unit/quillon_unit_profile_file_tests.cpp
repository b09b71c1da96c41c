// Profile file reading and writing on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "ProfileFile.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace fs = std::filesystem;
using quillon::GetPrivateProfileString;
using quillon::ReadProfileSection;
using quillon::WritePrivateProfileString;

namespace {

// A text no test file contains, so a key that is missing can be told from one that is present with
// an empty value.
constexpr const char* kDefault = "<default>";

// Writes the byte-order mark and then each unit with its low byte first. U+00E4 becomes E4 00, and
// a character beyond 16 bits goes out as its two surrogates in turn. Working on units also lets a
// test write an unpaired surrogate.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return bytes;
}

// The mask drops the file type but keeps the set-id and sticky bits, so an unexpected one of those
// fails a comparison too.
unsigned Mode(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Counts names that contain ".tmp-" directly in the folder, without going into subfolders. Writes
// leave such a file behind only when they are cut short, so zero means that they cleaned up.
int CountTempFiles(const fs::path& folder) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp-") != std::string::npos) ++n;
  }
  return n;
}

struct TReadCase {
  const char* Name;
  std::string Content;
  const char* Section;
  const char* Key;
  std::string Expected;
};

// Only the first section with a matching name is searched, and in it the first line with a
// matching name and an equals sign. Case and the blanks around names do not count. Blanks around
// the value are dropped first, then one pair of matching quotes, so blanks inside the quotes stay.
TEST(ProfileFileRead, FollowsProfileRules) {
  const TReadCase cases[] = {
      {"plain", "[Config]\nUserCode=abc\n", "Config", "UserCode", "abc"},
      {"names in another case", "[config]\nusercode=abc\n", "Config", "UserCode", "abc"},
      {"blanks around name and value", "[Config]\n  UserCode \t=  abc def \t\n", "Config",
       "UserCode", "abc def"},
      {"double quotes dropped, inner blanks kept", "[Config]\nUserCode=\"  abc  \"\n", "Config",
       "UserCode", "  abc  "},
      {"single quotes dropped", "[Config]\nUserCode='abc'\n", "Config", "UserCode", "abc"},
      {"only one pair of quotes", "[Config]\nUserCode=\"\"abc\"\"\n", "Config", "UserCode",
       "\"abc\""},
      {"unmatched quotes kept", "[Config]\nUserCode=\"abc'\n", "Config", "UserCode", "\"abc'"},
      {"lone quote kept", "[Config]\nUserCode=\"\n", "Config", "UserCode", "\""},
      {"empty quotes give empty", "[Config]\nUserCode=\"\"\n", "Config", "UserCode", ""},
      {"present but empty is empty", "[Config]\nUserCode=\n", "Config", "UserCode", ""},
      {"present but blank is empty", "[Config]\nUserCode=   \n", "Config", "UserCode", ""},
      {"equals sign inside value", "[S]\nUrl=http://h/p?a=b\n", "S", "Url", "http://h/p?a=b"},
      {"missing key", "[Config]\nOther=1\n", "Config", "UserCode", kDefault},
      {"missing section", "[Other]\nUserCode=1\n", "Config", "UserCode", kDefault},
      {"key of a later section", "[Config]\n[Other]\nUserCode=1\n", "Config", "UserCode", kDefault},
      {"key before any section", "UserCode=1\n[Config]\n", "Config", "UserCode", kDefault},
      {"line without equals sign is no key", "[Config]\nUserCode\nUserCode=2\n", "Config",
       "UserCode", "2"},
      {"first of two equal keys", "[Config]\nUserCode=1\nusercode=2\n", "Config", "UserCode", "1"},
      {"first of two equal sections", "[Config]\nA=1\n[Other]\n[CONFIG]\nUserCode=2\n", "Config",
       "UserCode", kDefault},
      {"comment is no key", "[Config]\n;UserCode=1\n", "Config", "UserCode", kDefault},
      {"blanks inside brackets", "[  Config ]\nUserCode=1\n", "Config", "UserCode", "1"},
      {"text after closing bracket", "[Config] ; main\nUserCode=1\n", "Config", "UserCode", "1"},
      {"CRLF line ends", "[Config]\r\nUserCode=abc\r\nPass=\r\n", "Config", "UserCode", "abc"},
      {"CRLF empty value", "[Config]\r\nPass=\r\n", "Config", "Pass", ""},
      // Old Mac line ends: each CR ends a line, as CR LF does.
      {"CR line ends", "[Other]\rUserCode=x\r[Config]\rPass=1\rUserCode=abc\r", "Config",
       "UserCode", "abc"},
      {"CR line ends, last key", "[Config]\rPass=\rUserCode=abc", "Config", "Pass", ""},
      {"mixed line ends", "[Config]\r\nA=1\rB=2\nUserCode=abc\r\n", "Config", "UserCode", "abc"},
      {"no final line end", "[Config]\nUserCode=abc", "Config", "UserCode", "abc"},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF[Config]\nUserCode=\xC3\xA4\n", "Config", "UserCode",
       "\xC3\xA4"},
      {"UTF-16 file", Utf16Le(u"[Config]\r\nUserCode=\u00E4\U0001F600\r\n"), "Config", "UserCode",
       "\xC3\xA4\xF0\x9F\x98\x80"},
  };
  TTempFolder dir;
  const fs::path file = dir / "test.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Writes the bytes as they are, so the line ends and byte-order marks under test reach the
    // file unchanged.
    WriteBytes(file, c.Content);
    // An empty expected value and kDefault are different outcomes: "Pass=" is found and empty,
    // while a line without an equals sign is not found.
    EXPECT_EQ(GetPrivateProfileString(c.Section, c.Key, kDefault, file), c.Expected);
  }
}

TEST(ProfileFileRead, MissingOrUnreadableFileGivesDefault) {
  TTempFolder dir;
  EXPECT_EQ(GetPrivateProfileString("Config", "UserCode", "boss", dir / "none.ini"), "boss");
  // A folder where the file should be reads like a missing file.
  EXPECT_EQ(GetPrivateProfileString("Config", "UserCode", "boss", dir.Path()), "boss");
  // The default loses its trailing spaces, as the platform's reader does.
  EXPECT_EQ(GetPrivateProfileString("Config", "UserCode", "one two  ", dir / "none.ini"),
            "one two");
}

// The limit counts UTF-16 units whatever the file's encoding, and applies after the quotes are
// dropped. 2046 letters and a euro sign make 2047 units and fit, though they take 2049 bytes. 2046
// letters and U+1F600 make 2048, and since a pair is not split, 2046 remain.
TEST(ProfileFileRead, ValuesAreCutTo2047Utf16Units) {
  TTempFolder dir;
  const fs::path file = dir / "test.ini";
  struct TCase {
    const char* Name;
    std::string Value;
    std::string Expected;
  } cases[] = {
      {"exactly the limit", std::string(2047, 'a'), std::string(2047, 'a')},
      {"one over", std::string(2048, 'a'), std::string(2047, 'a')},
      {"quotes dropped before the cut", "\"" + std::string(2047, 'q') + "\"",
       std::string(2047, 'q')},
      // U+20AC is three bytes but one unit: 2047 units fit although the bytes are more.
      {"multi-byte characters count as units", std::string(2046, 'a') + "\xE2\x82\xAC",
       std::string(2046, 'a') + "\xE2\x82\xAC"},
      // U+1F600 takes two units; its first half alone would be cut, so both go.
      {"surrogate pair not split", std::string(2046, 'a') + "\xF0\x9F\x98\x80",
       std::string(2046, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(file, "[S]\nK=" + c.Value + "\n");
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", file), c.Expected);
    // The second half repeats the case on a UTF-16 file, where the value goes in through the
    // writer. The key is already there with an empty value and no line end, so its line is
    // rewritten.
    WriteBytes(file, Utf16Le(u"[S]\nK="));
    // The writer takes the value beyond the limit as well; the cut is checked on the reading side.
    ASSERT_TRUE(WritePrivateProfileString("S", "K", c.Value, file));
    EXPECT_EQ(GetPrivateProfileString("S", "K", "", file), c.Expected) << "UTF-16 file";
  }
}

// The comment and the line without an equals sign are skipped. com2 repeats COM2 in another case,
// so the first one stays, with its spelling and value. The blanks around "=" and the quotes go, as
// in a single read.
TEST(ProfileFileRead, SectionEntriesInFileOrder) {
  TTempFolder dir;
  const fs::path file = dir / "test.ini";
  WriteBytes(file,
             "[Display]\nCOM2 = /dev/ttyUSB0\n;COM3=x\nbad line\ncom2=/dev/other\n"
             "COM4=\"/dev/tty S\"\n[Next]\nCOM5=no\n");
  const std::vector<std::pair<std::string, std::string>> expected = {{"COM2", "/dev/ttyUSB0"},
                                                                     {"COM4", "/dev/tty S"}};
  EXPECT_EQ(ReadProfileSection("display", file), expected);
  // A missing section and a missing file both give an empty list, so a caller cannot tell them
  // apart from a section without keys.
  EXPECT_TRUE(ReadProfileSection("Missing", file).empty());
  EXPECT_TRUE(ReadProfileSection("Display", dir / "none.ini").empty());
}

struct TWriteCase {
  const char* Name;
  // Before and After are whole file contents, compared byte for byte, so a change anywhere outside
  // the key's line is seen.
  std::string Before;
  const char* Section;
  const char* Key;
  std::string Value;
  std::string After;
};

// A rewritten line is replaced whole: "  pass = old ; note" becomes "pass=new", keeping only the
// file's spelling of the name. A new key goes after the section's last line with an equals sign,
// or right after the header if there is none, so trailing comments and blank lines stay below it.
TEST(ProfileFileWrite, ChangesOnlyTheKeyLine) {
  const TWriteCase cases[] = {
      {"rewrites the first matching line in the file's spelling",
       "; settings\n[Other]\nPass=keep\n\n[config]\n  pass = old ; note\nPass=second\n", "Config",
       "Pass", "new", "; settings\n[Other]\nPass=keep\n\n[config]\npass=new\nPass=second\n"},
      {"adds a key after the section's last key",
       "[Config]\nUserCode=boss\n; trailing comment\n\n[ClientShow]\nCom=2\n", "Config", "Pass",
       "ABCD", "[Config]\nUserCode=boss\nPass=ABCD\n; trailing comment\n\n[ClientShow]\nCom=2\n"},
      {"adds a key to an empty section", "[Config]\n[ClientShow]\nCom=3\n", "Config", "Pass", "1",
       "[Config]\nPass=1\n[ClientShow]\nCom=3\n"},
      {"adds a section at the end", "[ClientShow]\nCom=3\n", "Config", "UserCode", "u",
       "[ClientShow]\nCom=3\n[Config]\nUserCode=u\n"},
      {"ends an unterminated last line first", "[ClientShow]\nCom=3", "Config", "UserCode", "u",
       "[ClientShow]\nCom=3\n[Config]\nUserCode=u\n"},
      {"keeps CRLF line ends", "[Config]\r\nUserCode=a\r\nx\r\n", "Config", "Pass", "p",
       "[Config]\r\nUserCode=a\r\nPass=p\r\nx\r\n"},
      {"keeps CRLF of a rewritten line", "[Config]\r\nPass=old\r\n[B]\r\n", "Config", "Pass", "new",
       "[Config]\r\nPass=new\r\n[B]\r\n"},
      {"writing empty keeps the key", "[Config]\nPass=ABCD\nUserCode=u\n", "Config", "Pass", "",
       "[Config]\nPass=\nUserCode=u\n"},
      {"line without equals sign is left alone", "[Config]\nPass\n", "Config", "Pass", "x",
       "[Config]\nPass=x\nPass\n"},
      {"value stored as given", "[Config]\n", "Config", "UserCode", " \"a b\" ",
       "[Config]\nUserCode= \"a b\" \n"},
      {"keeps CR line ends", "[Config]\rUserCode=a\rx\r", "Config", "Pass", "p",
       "[Config]\rUserCode=a\rPass=p\rx\r"},
      {"rewrites a line of a CR file", "[Config]\rPass=old\r[B]\r", "Config", "Pass", "new",
       "[Config]\rPass=new\r[B]\r"},
      {"adds a section to a CR file", "[A]\rK=1", "Config", "UserCode", "u",
       "[A]\rK=1\r[Config]\rUserCode=u\r"},
      {"keeps the UTF-8 byte-order mark", "\xEF\xBB\xBF[Config]\nPass=1\n", "Config", "Pass", "2",
       "\xEF\xBB\xBF[Config]\nPass=2\n"},
      {"keeps bytes that are not UTF-8", "[X]\nName=\xE4\xF6\n[Config]\n", "Config", "Pass", "1",
       "[X]\nName=\xE4\xF6\n[Config]\nPass=1\n"},
  };
  TTempFolder dir;
  const fs::path file = dir / "test.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each row starts from its own content. New lines must take the line end the file already
    // uses, and an unterminated last line gets one before a section is added: "[A]\rK=1" first
    // becomes "[A]\rK=1\r".
    WriteBytes(file, c.Before);
    ASSERT_TRUE(WritePrivateProfileString(c.Section, c.Key, c.Value, file));
    EXPECT_EQ(ReadBytes(file), c.After);
  }
}

TEST(ProfileFileWrite, FirstWriteCreatesOwnerOnlyFileWithOneKey) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  // The umask belongs to the whole process, so it is put back right after the write and before the
  // ASSERT, which could leave the test early.
  const mode_t oldUmask = umask(0);  // the mode must not depend on the umask
  const bool written = WritePrivateProfileString("Config", "Pass", "", file);
  umask(oldUmask);
  ASSERT_TRUE(written);
  EXPECT_EQ(ReadBytes(file), "[Config]\nPass=\n");
  EXPECT_EQ(Mode(file), 0600u);
  // The key exists with an empty value, so the default must not be used.
  EXPECT_EQ(GetPrivateProfileString("Config", "Pass", "default", file), "");
}

// A new file in a folder that a group shares (group-writable, set-group-id) belongs to
// that group and is writable by it; anywhere else it is its owner's only.
TEST(ProfileFileWrite, NewFileInSharedFolderIsTheGroups) {
  // As root the folder can be given a group other than the process's own.
  const gid_t group = geteuid() == 0 ? 64100 : getegid();
  // Both the set-group-id bit and group write permission are needed for 0660. Mode 02750 has no
  // group write and 0770 no set-group-id bit, so each of them gives 0600.
  struct TCase {
    mode_t FolderMode;
    unsigned FileMode;
  } cases[] = {{02770, 0660}, {02775, 0660}, {02750, 0600}, {0770, 0600}, {0700, 0600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FolderMode);
    TTempFolder dir;
    const fs::path folder = dir / "quillon";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // An owner of -1 leaves the owner as it is and changes only the group.
    ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), group), 0);
    // Set explicitly after mkdir, whose mode is cut by the umask, and after chown, since for an
    // unprivileged caller the set-group-id bit holds only if the folder's group is one of its own.
    ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
    // This umask would strip the group's bits from a newly created file, so 0660 can come only
    // from setting the mode explicitly.
    const mode_t oldUmask = umask(077);  // the mode must not depend on the umask
    const bool written = WritePrivateProfileString("Config", "Pass", "", folder / "a.ini");
    umask(oldUmask);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(stat((folder / "a.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.FileMode);
    // Only the set-group-id bit makes a new file inherit the folder's group; without it the group
    // is not part of the rule, so it is not checked.
    if (c.FolderMode & S_ISGID) {
      EXPECT_EQ(st.st_gid, group);
    }
  }
}

// The modes are both wider and narrower than those of a new file. A writer that puts a new file in
// place of the old one has to copy the mode over, or the file would end up with the mode for new
// files.
TEST(ProfileFileWrite, ExistingFileKeepsItsMode) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  for (unsigned mode : {0644u, 0640u, 0660u, 0604u}) {
    SCOPED_TRACE(mode);
    WriteBytes(file, "[Config]\n");
    ASSERT_EQ(chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(WritePrivateProfileString("Config", "UserCode", "x", file));
    EXPECT_EQ(Mode(file), mode);
  }
}

// Replacing the link's own name would leave a plain file there and the target unchanged, so the
// link has to be followed first. Its target is relative to the folder of the link, not to the
// working directory.
TEST(ProfileFileWrite, ThroughSymbolicLinkReplacesTarget) {
  TTempFolder dir;
  fs::create_directory(dir / "real");
  WriteBytes(dir / "real" / "Softconfig.ini", "[Config]\n");
  fs::create_symlink("real/Softconfig.ini", dir / "link.ini");
  ASSERT_TRUE(WritePrivateProfileString("Config", "UserCode", "x", dir / "link.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.ini"));
  EXPECT_EQ(ReadBytes(dir / "real" / "Softconfig.ini"), "[Config]\nUserCode=x\n");
}

// The value comes in as UTF-8 and is stored as a single unit, U+20AC. The names are given in lower
// case, yet the line keeps the file's spelling, and the added key takes the CRLF line end.
TEST(ProfileFileWrite, Utf16FileStaysUtf16) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  const std::u16string before = u"[X]\r\nName=\u00E4\U0001F600\r\n[Config]\r\nUserCode=old\r\n";
  WriteBytes(file, Utf16Le(before));
  ASSERT_TRUE(WritePrivateProfileString("config", "usercode", "\xE2\x82\xAC", file));
  ASSERT_TRUE(WritePrivateProfileString("Config", "Pass", "AB", file));
  EXPECT_EQ(ReadBytes(file),
            Utf16Le(u"[X]\r\nName=\u00E4\U0001F600\r\n[Config]\r\nUserCode=\u20AC\r\nPass=AB\r\n"));
  EXPECT_EQ(GetPrivateProfileString("Config", "UserCode", "", file), "\xE2\x82\xAC");
  EXPECT_EQ(GetPrivateProfileString("X", "Name", "", file), "\xC3\xA4\xF0\x9F\x98\x80");

  // A key with an unpaired surrogate is not the key spelled with U+FFFD: a read finds the
  // line a write changes.
  WriteBytes(file, Utf16Le(u"[S]\r\nK\xD800=old\r\n"));
  // Turning the unpaired surrogate into U+FFFD would make the two names look equal. They must stay
  // different, so the write adds a second line, the read finds that line and not "old", and the
  // section ends up with two entries.
  ASSERT_TRUE(WritePrivateProfileString("S", "K\xEF\xBF\xBD", "new", file));
  EXPECT_EQ(GetPrivateProfileString("S", "K\xEF\xBF\xBD", "", file), "new");
  EXPECT_EQ(ReadProfileSection("S", file).size(), 2u);
}

TEST(ProfileFileWrite, RefusedWriteChangesNothing) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  const std::string content = "[Config]\nUserCode=boss\n";
  WriteBytes(file, content);
  // Targets for the failing rows: a folder where the file should be, and below it a plain file
  // where a folder should be.
  fs::create_directory(dir / "folder.ini");
  WriteBytes(dir / "plain", "x");

  using enum quillon::TProfileWriteRefusal;
  // The first value would add a section header and a key of its own if it were stored. Texts that
  // contain a NUL are built with an explicit length, as a plain literal would end at the NUL: the
  // five characters are quote, tab, escape, NUL and quote.
  struct TCase {
    const char* Name;
    fs::path Target;
    std::string Key;
    std::string Value;
    quillon::TProfileWriteRefusal Refusal;
  } cases[] = {
      {"value with line break", file, "UserCode", "a\n[Config]\nPass=1", ValueLineBreak},
      {"value with carriage return", file, "UserCode", "a\rb", ValueLineBreak},
      // A NUL would cut the value, and with it a closing quote.
      {"value with NUL", file, "UserCode", std::string("\"\t\x1B\0\"", 5), ValueNul},
      {"value of just NUL", file, "UserCode", std::string(1, '\0'), ValueNul},
      {"key with equals sign", file, "User=Code", "a", Name},
      {"key with NUL", file, std::string("User\0Code", 9), "a", Name},
      {"empty key", file, "", "a", Name},
      {"folder missing", dir / "missing" / "Softconfig.ini", "UserCode", "a",
       quillon::TProfileWriteRefusal::File},
      {"parent is a file", dir / "plain" / "Softconfig.ini", "UserCode", "a",
       quillon::TProfileWriteRefusal::File},
      {"target is a folder", dir / "folder.ini", "UserCode", "a", NotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both entry points are tried on each row: the first tells the cause, the second only that the
    // write failed.
    EXPECT_EQ(quillon::WriteProfileString("Config", c.Key, c.Value, c.Target), c.Refusal);
    EXPECT_FALSE(WritePrivateProfileString("Config", c.Key, c.Value, c.Target));
    // Checks the one good file after each row, including the rows that aim elsewhere.
    EXPECT_EQ(ReadBytes(file), content);
  }
  EXPECT_EQ(quillon::RefusalCause(ValueNul), "the value holds U+0000, which the file cannot hold");

  // A UTF-16 file cannot hold bytes that are not UTF-8 text.
  const fs::path wide = dir / "wide.ini";
  WriteBytes(wide, Utf16Le(u"[Config]\r\n"));
  // A lone E4 byte begins a UTF-8 character that never comes, so it has no UTF-16 form. In a file
  // of bytes such text can stay as it is; here the write has to be refused.
  EXPECT_EQ(quillon::WriteProfileString("Config", "UserCode", "\xE4", wide), ValueNotText);
  EXPECT_EQ(ReadBytes(wide), Utf16Le(u"[Config]\r\n"));
  // A refused write does not create the missing parent folder on its way.
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(fs::is_directory(dir / "folder.ini"));
  EXPECT_EQ(CountTempFiles(dir.Path()), 0);

  // A read-only file is refused even to a privileged process.
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  // Replacing a file needs write permission on its folder, not on the file itself, so the
  // read-only mode has to be checked on purpose or the write would go through.
  EXPECT_FALSE(WritePrivateProfileString("Config", "UserCode", "a", file));
  EXPECT_EQ(ReadBytes(file), content);
  EXPECT_EQ(Mode(file), 0444u);
}

// Two writers of different keys at the same time: each write starts from the other's
// latest change, so no change is lost, and each writer always reads back its own
// latest value.
TEST(ProfileFileWrite, ConcurrentWritersLoseNothing) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  constexpr int kWrites = 30;
  // Returns the number of values that did not read back, or -1 if a write failed. Each key has one
  // writer, so a different value read back means that the other writer overwrote it from an older
  // copy of the file.
  const auto writer = [&](const char* key) {
    int lost = 0;
    for (int i = 1; i <= kWrites; ++i) {
      if (!WritePrivateProfileString("Config", key, std::to_string(i), file)) return -1;
      lost += GetPrivateProfileString("Config", key, "", file) != std::to_string(i);
    }
    return lost;
  };
  // Starts at -1, so that a thread that never stored its result fails the check. It is read only
  // after the join.
  int aLost = -1;
  std::thread a([&] { aLost = writer("UserCode"); });
  // The second writer runs in the main thread while the first is at work. They share nothing but
  // the file, so the file code alone has to keep them in order.
  const int bLost = writer("Pass");
  a.join();
  EXPECT_EQ(aLost, 0);
  EXPECT_EQ(bLost, 0);
  // Both keys must end at 30. A final write based on an old copy would leave the other key at an
  // earlier number, or without a line at all.
  EXPECT_EQ(GetPrivateProfileString("Config", "UserCode", "", file), std::to_string(kWrites));
  EXPECT_EQ(GetPrivateProfileString("Config", "Pass", "", file), std::to_string(kWrites));
  EXPECT_EQ(CountTempFiles(dir.Path()), 0);
}

// A writer killed at random moments never leaves a torn file: the file always
// holds one of the two states written, and temporary files of killed writers do
// not pile up.
TEST(ProfileFileWrite, KilledWriterLeavesOldOrNewFile) {
  TTempFolder dir;
  const fs::path file = dir / "Softconfig.ini";
  // About 146 KB of other keys, which each write has to carry over, so that a kill at a random
  // moment has a fair chance of landing inside a write.
  std::string filler = "; unknown keys that make every write take a while\n[Other]\n";
  for (int i = 0; i < 3000; ++i)
    filler += "Key" + std::to_string(i) + "=" + std::string(40, 'f') + "\n";
  WriteBytes(file, filler);
  // Both values are 1500 characters, below the 2047 units a read returns, so they can be compared
  // whole after each kill.
  const std::string v1(1500, '1');
  const std::string v2(1500, '2');
  ASSERT_TRUE(WritePrivateProfileString("Config", "Pass", v1, file));
  // The two permitted contents are taken from real writes. From here on the section exists, so
  // each further write rewrites one line and leads to one of these two states.
  const std::string state1 = ReadBytes(file);
  ASSERT_TRUE(WritePrivateProfileString("Config", "Pass", v2, file));
  const std::string state2 = ReadBytes(file);

  // The trace shows the seed when a round fails, so the same delays can be used again; where a
  // kill lands still depends on the machine.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // From 0, which may kill the child before its first write, up to 4 ms, by which time it may have
  // been through several.
  std::uniform_int_distribution<int> delayUs(0, 4000);
  int killsMidWrite = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child writes the two values in turn and ends only when killed or when a write is
      // refused.
      for (;;) {
        if (!WritePrivateProfileString("Config", "Pass", v1, file) ||
            !WritePrivateProfileString("Config", "Pass", v2, file)) {
          // Leaves without running the test program's exit handlers or flushing its copied buffers
          // in the child. The parent sees a normal exit instead of a signal and reports the round.
          _exit(3);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
    // SIGKILL cannot be caught, so the writer gets no chance to remove its temporary file or
    // finish the replacement.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing changes the file during the checks below
    // and any lock the child held is released.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer failed in round " << round;

    const std::string now = ReadBytes(file);
    // Compared inside ASSERT_TRUE, so a failure prints the round and not two files of this size.
    ASSERT_TRUE(now == state1 || now == state2) << "torn file in round " << round;
    const std::string pass = GetPrivateProfileString("Config", "Pass", "", file);
    ASSERT_TRUE(pass == v1 || pass == v2);
    const int temps = CountTempFiles(dir.Path());
    // One leftover from the writer just killed is allowed. A second would mean that a write made
    // its own temporary file without first removing the one left by an earlier writer.
    ASSERT_LE(temps, 1) << "temporary files pile up in round " << round;
    killsMidWrite += temps;
  }
  // Recorded and not checked, as the number of kills that land inside a write depends on timing.
  RecordProperty("kills_mid_write", killsMidWrite);

  // One undisturbed write after the last kill must still succeed, whatever the dead writers left
  // behind, and must clear their leftover file.
  ASSERT_TRUE(WritePrivateProfileString("Config", "Pass", "done", file));
  EXPECT_EQ(CountTempFiles(dir.Path()), 0);
  EXPECT_EQ(GetPrivateProfileString("Config", "Pass", "", file), "done");
}

}  // namespace
