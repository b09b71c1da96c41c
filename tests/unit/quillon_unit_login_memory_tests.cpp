/*
 * Runs the path of a remembered login in both directions: JSON from a page is stored as codes and
 * an enciphered password in the settings file, and FillLoginForm turns that file back into a
 * script that fills the form. Each test gets its own folder and settings object from the fixture,
 * plants a state with Store or a real login, and compares the stored values, the raw file or the
 * whole script. The expected scripts are put together from the same few pieces, so the order of
 * the fields and the origin check are compared exactly. The later tests cover refused logins,
 * failed writes and the number of file replacements.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "LoginMemory.h"
#include "ProfileFile.h"
#include "TempFolder.h"
#include "des_unit.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using quillon::FillLoginForm;
using quillon::StoreLoginFromJson;
using quillon::StoreLoginWithPasswordFromJson;

// Must be eight ASCII digits; the test of unusable keys below shows which forms are turned down.
const std::optional<std::string> kKey = "31415926";
const std::vector<std::string> kOrigins = {"http://127.0.0.1:8080"};
const std::string kIf = R"(if(location.origin==="http://127.0.0.1:8080"){)";
// The void 0 gives the script the value undefined; without it the script's result would be the
// last value assigned to a field.
const std::string kEnd = "}void 0;";

// The literal must arrive with its quotes and escapes, as it goes into the script unchanged.
std::string Fill(const char* id, const std::string& literal) {
  return "document.getElementById(\""s + id + "\").value=" + literal + ";";
}

// The three remembered values as the settings file holds them.
struct TState {
  std::string User, Auth, Pass;
  // EXPECT_EQ needs this to compare a whole state at once.
  bool operator==(const TState&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TState; a failed comparison then shows the three values instead of raw bytes.
void PrintTo(const TState& s, std::ostream* os) {
  *os << "{" << s.User << ", " << s.Auth << ", " << s.Pass << "}";
}

class TLoginMemory : public ::testing::Test {
 protected:
  fs::path File() const { return FDir / "Softconfig.ini"; }
  // Reads the bytes as they are on disk, past the settings object. A file that does not exist
  // reads as an empty text.
  std::string FileText() const {
    std::ifstream in(File(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A stored state to see what an operation changes.
  void Store(const std::string& user, const std::string& auth, const std::string& pass) {
    // Goes round the JSON and the cipher: the password is written as given, which lets a test
    // plant a value that is not valid hex.
    FIni.SetUserCode(user);
    FIni.SetAuthCode(auth);
    FIni.SetUserPass(pass);
  }
  TState Stored() const { return {FIni.UserCode(), FIni.AuthCode(), FIni.UserPass()}; }

  // These three members are initialised in the order they stand in: File() reads FDir, which in
  // turn needs FFolder, so FIni has to come last.
  const quillon::test::TTempFolder FFolder;
  const fs::path& FDir = FFolder.Path();
  TIniprocess FIni{File()};
};

TEST_F(TLoginMemory, NoSettingsFileFillsDefaultCodesAndNoPassword) {
  EXPECT_EQ(FillLoginForm(FIni, kKey, kOrigins),
            kIf + Fill("AuthCode", "\""s + kDefaultAuthCode + "\"") +
                Fill("UserCode", R"("boss")") + kEnd);
  // Neither opening the settings nor filling the form creates the file.
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(TLoginMemory, LoginStoresCodesAndForgetsThePassword) {
  StoreLoginWithPasswordFromJson(FIni, R"({"usercode":"u0","authcode":"a0","userpass":"p0"})",
                                 kKey);
  // Without a password in the file at this point, the check that the next login forgets it would
  // prove nothing.
  ASSERT_FALSE(FIni.UserPass().empty());
  StoreLoginFromJson(FIni, R"({"usercode":"u1","authcode":"a1"})");
  EXPECT_EQ(Stored(), (TState{"u1", "a1", ""}));
  // The entry stays in the file with an empty value; it is not removed.
  EXPECT_NE(FileText().find("Pass="), std::string::npos);
  EXPECT_EQ(FillLoginForm(FIni, kKey, kOrigins),
            kIf + Fill("AuthCode", R"("a1")") + Fill("UserCode", R"("u1")") + kEnd);
}

TEST_F(TLoginMemory, SavedPasswordIsEncipheredAndFilledBackExactly) {
  const struct {
    std::string JsonValue;  // as written in the JSON text
    std::string Password;
    std::string Literal;  // in the script
  } cases[] = {
      {R"("secret")", "secret", R"("secret")"},
      {R"("exactly8")", "exactly8", R"("exactly8")"},
      {R"("q\"b\\s\nx\u00e9 ")", "q\"b\\s\nx\xC3\xA9 ",
       R"("q\"b\\s\u000Ax)"
       "\xC3\xA9"
       R"( ")"},
      {R"("a\u0000b")", "a\0b"s, R"("a\u0000b")"},
      {"4711", "4711", R"("4711")"},  // a number member gives its digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.JsonValue);
    StoreLoginWithPasswordFromJson(
        FIni, R"({"usercode":"u2","authcode":"a2","userpass":)" + c.JsonValue + "}", kKey);
    const std::string stored = FIni.UserPass();
    // The size is rounded up to whole blocks of 8 bytes, each written as 16 hex digits. "secret"
    // has 6 bytes and gives (6+7)/8 = 1 block, and "exactly8" also gives 1, so a full block gets
    // no extra padding block.
    EXPECT_EQ(stored.size(), (c.Password.size() + 7) / 8 * 16);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Filling back correctly would also work with a password stored in plain text, so the file
    // itself is searched.
    EXPECT_EQ(FileText().find(c.Password), std::string::npos);
    EXPECT_EQ(FillLoginForm(FIni, kKey, kOrigins), kIf + Fill("AuthCode", R"("a2")") +
                                                       Fill("UserCode", R"("u2")") +
                                                       Fill("UserPassword", c.Literal) + kEnd);
  }
}

// A code is replaced only by a member with a non-empty text; a missing, null or empty one keeps
// the stored code, so {"authcode":"a1"} leaves u0 beside a1. The password is cleared in all these
// cases, even when the JSON cannot be read.
TEST_F(TLoginMemory, MemberRules) {
  const TState before{"u0", "a0", "ABCDEF0123456789"};
  const struct {
    std::string Json;
    TState AfterLogin;  // StoreLoginFromJson
    TState AfterSave;   // StoreLoginWithPasswordFromJson
  } cases[] = {
      {"", {"u0", "a0", ""}, {"u0", "a0", ""}},
      {R"("usercode")", {"u0", "a0", ""}, {"u0", "a0", ""}},
      {R"([{"usercode":"u1"}])", {"u0", "a0", ""}, {"u0", "a0", ""}},
      {R"({"usercode":"u1","authcode":)", {"u0", "a0", ""}, {"u0", "a0", ""}},  // refused
      {R"({"usercode":"","authcode":null})", {"u0", "a0", ""}, {"u0", "a0", ""}},
      {R"({"authcode":"a1"})", {"u0", "a1", ""}, {"u0", "a1", ""}},
      {R"({"usercode":123,"authcode":true})", {"123", "true", ""}, {"123", "true", ""}},
      // A code beyond 64 bits is stored with its own digits, not as "1e+20".
      {R"({"authcode":100000000000000000000})",
       {"u0", "100000000000000000000", ""},
       {"u0", "100000000000000000000", ""}},
      {R"({"UserCode":"u1","AuthCode":"a1","UserPass":"p"})", {"u0", "a0", ""}, {"u0", "a0", ""}},
      {R"({"usercode":"u1","userpass":""})", {"u1", "a0", ""}, {"u1", "a0", ""}},
      {R"({"usercode":"u1","authcode":"a1"}{"usercode":"u2","authcode":"a2"})",
       {"u1", "a1", ""},
       {"u1", "a1", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json);
    Store(before.User, before.Auth, before.Pass);
    StoreLoginFromJson(FIni, c.Json);
    EXPECT_EQ(Stored(), c.AfterLogin);
    // The call before has cleared the password and may have changed the codes, so the second
    // function needs the starting state again.
    Store(before.User, before.Auth, before.Pass);
    StoreLoginWithPasswordFromJson(FIni, c.Json, kKey);
    EXPECT_EQ(Stored(), c.AfterSave);
  }
}

TEST_F(TLoginMemory, CodesWithCharactersThatNeedEscaping) {
  const std::string user = "o'\"ne\\\xE2\x80\xA8two\xE2\x80\xA9</script>";
  const std::string json = R"({"usercode":"o'\"ne\\\u2028two\u2029</script>","authcode":"7\t7\""})";
  StoreLoginFromJson(FIni, json);
  EXPECT_EQ(Stored(), (TState{user, "7\t7\"", ""}));
  EXPECT_EQ(FillLoginForm(FIni, kKey, kOrigins),
            kIf + Fill("AuthCode", R"("7\u00097\"")") +
                Fill("UserCode", R"("o'\"ne\\\u2028two\u2029\u003C/script\u003E")") + kEnd);
}

TEST_F(TLoginMemory, WithoutAUsableKeyNoPasswordIsStoredOrFilled) {
  StoreLoginWithPasswordFromJson(FIni, R"({"usercode":"u1","authcode":"a1","userpass":"pw"})",
                                 kKey);
  const std::string good = FIni.UserPass();
  const std::string scriptWithoutPassword =
      kIf + Fill("AuthCode", R"("a1")") + Fill("UserCode", R"("u1")") + kEnd;
  // The key has to be exactly eight ASCII digits: a letter, a leading blank, full-width digits and
  // lengths of seven or nine are all turned down.
  const std::optional<std::string> unusable[] = {
      std::nullopt, "", "1234567", "123456789", "1234567a", "１２３４５６７８", " 1234567"};
  for (const auto& key : unusable) {
    SCOPED_TRACE(key.value_or("(none)"));
    EXPECT_FALSE(quillon::IsUsablePasswordKey(key));
    FIni.SetUserPass(good);
    EXPECT_EQ(FillLoginForm(FIni, key, kOrigins), scriptWithoutPassword);
    // With a usable key this value makes FillLoginForm throw, so a normal return shows that the
    // key is checked before the password is touched.
    FIni.SetUserPass("not hex at all");  // not even deciphered
    EXPECT_EQ(FillLoginForm(FIni, key, kOrigins), scriptWithoutPassword);

    // A valid password is put back first, so that the empty one expected below can only come from
    // this store.
    FIni.SetUserPass(good);
    StoreLoginWithPasswordFromJson(FIni, R"({"usercode":"u2","authcode":"a2","userpass":"pw"})",
                                   key);
    EXPECT_EQ(Stored(), (TState{"u2", "a2", ""}));
    // The expected script names u1 and a1, so the codes just stored must be undone before the next
    // key.
    Store("u1", "a1", good);
  }
  EXPECT_TRUE(quillon::IsUsablePasswordKey("00000000"));
}

// A login that cannot be stored whole is refused before anything is written, so the
// codes and the password stored before stay together; the error names the cause.
TEST_F(TLoginMemory, RefusedLoginKeepsCodesAndPasswordTogether) {
  // One character over the limit for a value. The password limit follows from the same figure:
  // 1016 characters make 127 blocks or 2032 hex digits, while 1017 need 128 blocks or 2048 digits,
  // one more than 2047.
  const std::string longCode(quillon::kProfileValueMax + 1, 'x');
  const struct {
    std::string Members;
    std::string Error;
    bool WithPasswordOnly;  // StoreLoginFromJson ignores "userpass"
  } cases[] = {
      {R"("usercode":"u1","authcode":"a1","userpass":"abc\u0000")",
       "Error: the last char is NULL char.", true},
      {R"("usercode":"u1","authcode":"a1","userpass":"\u20ac100")",
       "The password cannot be stored: it holds a character the cipher cannot keep", true},
      {R"("usercode":"u1","authcode":"a1","userpass":")" + std::string(1017, 'p') + '"',
       "The password cannot be stored: it is longer than 1016 characters", true},
      {R"("usercode":"u1","authcode":"a\nb","userpass":"p")",
       "The authorisation code cannot be stored: it holds a line break", false},
      {R"("usercode":"u\r1","userpass":"p")",
       "The user code cannot be stored: it holds a line break", false},
      {R"("usercode":"u1","authcode":"a\u0000","userpass":"p")",
       "The authorisation code cannot be stored: it holds U+0000", false},
      {R"("usercode":")" + longCode + R"(","userpass":"p")",
       "The user code cannot be stored: it is longer than 2047 characters", false},
  };
  // All three values are filled beforehand, so the loss of any one of them would show.
  StoreLoginWithPasswordFromJson(FIni, R"({"usercode":"u0","authcode":"a0","userpass":"p"})", kKey);
  const TState before = Stored();
  const auto bytes = FileText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Error);
    for (const bool withPassword : {true, false}) {
      // The codes in these rows are valid, so StoreLoginFromJson would store them and no error
      // would come.
      if (!withPassword && c.WithPasswordOnly) continue;
      try {
        if (withPassword) {
          StoreLoginWithPasswordFromJson(FIni, "{" + c.Members + "}", kKey);
        } else {
          StoreLoginFromJson(FIni, "{" + c.Members + "}");
        }
        ADD_FAILURE() << "no error";
      } catch (const std::runtime_error& e) {
        // With a std::string on one side the texts are compared, not two pointers.
        EXPECT_EQ(e.what(), c.Error);
      }
      EXPECT_EQ(FileText(), bytes);
    }
  }
  EXPECT_EQ(Stored(), before);
}

// A login is one replacement of the settings file: a write that fails cannot leave one
// operator's code beside another's password.
TEST_F(TLoginMemory, LoginIsStoredInOneReplacementOfTheFile) {
  // Written before the watch exists, so these separate setter calls are not counted.
  Store("u0", "a0", "");
  // Non-blocking, so that read fails once the queue is empty and the loop below ends instead of
  // waiting for another event.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  // The folder is watched and not the file: a watch on the file stays with the old inode and would
  // not report a new file renamed over it.
  ASSERT_GE(inotify_add_watch(watch, FDir.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  // Takes everything off the queue, so each call counts only the replacements since the call
  // before.
  const auto replacements = [&] {
    int count = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if ((event->mask & IN_MOVED_TO) && event->len > 0 &&
            std::string(event->name) == "Softconfig.ini") {
          ++count;
        }
        // Events differ in length: the name follows the fixed part, and len includes its padding,
        // so both are needed to reach the next event.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  };
  StoreLoginWithPasswordFromJson(FIni, R"({"usercode":"u1","authcode":"a1","userpass":"p"})", kKey);
  // Storing the two codes and the password one by one would give three replacements here.
  EXPECT_EQ(replacements(), 1);
  StoreLoginFromJson(FIni, R"({"usercode":"u2","authcode":"a2"})");
  EXPECT_EQ(replacements(), 1);
  EXPECT_EQ(Stored(), (TState{"u2", "a2", ""}));
  close(watch);
}

TEST_F(TLoginMemory, StoredPasswordThatIsNotHexMakesNoScript) {
  Store("u1", "a1", "12 4");
  // The inner try checks the message and throws again, because EXPECT_THROW looks only at the
  // type. A password that cannot be deciphered ends the whole fill, so not even the codes are put
  // into a script.
  EXPECT_THROW(
      {
        try {
          FillLoginForm(FIni, kKey, kOrigins);
        } catch (const EDesException& e) {
          EXPECT_STREQ(e.what(), "Error: not a Hex String");
          throw;
        }
      },
      EDesException);
}

TEST_F(TLoginMemory, SettingsFileThatCannotBeWrittenRefusesTheStore) {
  // A settings file in a folder that does not exist: the first write fails.
  TIniprocess missing(FDir / "no such folder" / "Softconfig.ini");
  const std::string refused = "Unable to write to " + missing.FileName().string();
  for (const char* json : {R"({"usercode":"u1"})", "{}"}) {  // "{}" only clears the password
    try {
      StoreLoginFromJson(missing, json);
      ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.what(), refused);
    }
  }
}

TEST_F(TLoginMemory, ScriptChecksTheOriginWhenItRuns) {
  // No settings file exists in this test, so the default codes are filled.
  const std::string fill =
      Fill("AuthCode", "\""s + kDefaultAuthCode + "\"") + Fill("UserCode", R"("boss")");
  const struct {
    std::vector<std::string> Origins;
    std::string Condition;
  } cases[] = {
      {{}, "false"},
      {{"null", ""}, "false"},
      {{"http://a.test", "https://b.test:8443"},
       R"(location.origin==="http://a.test"||location.origin==="https://b.test:8443")"},
      {{"http://x\"||true||\""}, R"(location.origin==="http://x\"||true||\"")"},
  };
  // An empty origin and "null", which browsers report for opaque origins, are dropped; with none
  // left the condition is false and the script fills nothing. The quotes in the last origin are
  // escaped, so its ||true|| stays text inside the literal.
  for (const auto& c : cases) {
    EXPECT_EQ(FillLoginForm(FIni, kKey, c.Origins), "if(" + c.Condition + "){" + fill + kEnd);
  }
}

}  // namespace
