// The program's texts in the operator's language: the language comes from LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG in glibc's order, with the catalogues built into the program folder; the
// C locale and languages without a catalogue keep the source texts; the support log's words stay
// as written whatever the language.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "BridgeSilence.h"
#include "Deployment.h"
#include "DownloadText.h"
#include "LoadFailureReason.h"
#include "LoginMemory.h"
#include "PageCommandTexts.h"
#include "SaveDialogUses.h"
#include "TComPort.h"
#include "TempFolder.h"
#include "Translation.h"
#include "des_unit.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace {

using namespace quillon;

// The four variables in the order the table rows give them. A null pointer means the variable is
// unset, which is not the same as set to an empty string.
struct TEnvironment {
  const char* Language;
  const char* LcAll;
  const char* LcMessages;
  const char* Lang;
};

// The 1 makes setenv overwrite a value that is already there. Unsetting on null matters as much: a
// LANG left from the shell that runs the tests would otherwise choose the language.
void SetOrUnset(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The environment set and the translation started as the program starts it; the C locale and
// an empty environment again at the end.
class TLanguageScope {
 public:
  // The variables have to be in place before StartTranslation runs, as the language is to be
  // chosen from them. All four are written, including the absent ones, so a case depends on
  // nothing outside its row.
  explicit TLanguageScope(const TEnvironment& env) {
    SetOrUnset("LANGUAGE", env.Language);
    SetOrUnset("LC_ALL", env.LcAll);
    SetOrUnset("LC_MESSAGES", env.LcMessages);
    SetOrUnset("LANG", env.Lang);
    StartTranslation(QUILLON_TEST_LOCALE_DIR);
  }
  // Clears the variables instead of restoring earlier values, so scopes cannot be nested: the end
  // of an inner one would also wipe the outer one's settings.
  ~TLanguageScope() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    std::setlocale(LC_ALL, "C");
  }
};

// Tries the locale for real and then puts the earlier one back. setlocale returns null and changes
// nothing when the locale is not installed.
bool LocaleAvailable(const char* name) {
  // Copied into a string, because the next setlocale call may overwrite the text the pointer
  // refers to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const bool available = std::setlocale(LC_ALL, name) != nullptr;
  std::setlocale(LC_ALL, before.c_str());
  return available;
}

TDownloadItemState Completed(const std::string& path) {
  TDownloadItemState item;
  item.FullPath = path;
  item.Complete = true;
  return item;
}

TEST(OperatorLanguage, TheEnvironmentChoosesTheLanguageAndTheCLocaleKeepsTheSourceTexts) {
  // Checked first because a missing locale would leave the program in the C locale, and the
  // Chinese rows would then fail for a reason that lies in the machine, not in the code.
  ASSERT_TRUE(LocaleAvailable("zh_CN.UTF-8")) << "scripts/install-deps generates zh_CN.UTF-8";
  ASSERT_TRUE(LocaleAvailable("de_DE.UTF-8")) << "scripts/install-deps generates de_DE.UTF-8";
  // Rows show one variable beating another. With LC_ALL and LC_MESSAGES unset, LANG decides.
  // LANGUAGE comes before them all, unless the locale is C, where gettext ignores it. In
  // "de:zh_CN" German has no catalogue, so the search moves on to Chinese, while the German locale
  // alone falls back to the source texts.
  const struct {
    const char* What;
    TEnvironment Env;
    bool Chinese;
  } cases[] = {
      {"nothing set: the C locale", {nullptr, nullptr, nullptr, nullptr}, false},
      {"LANG", {nullptr, nullptr, nullptr, "zh_CN.UTF-8"}, true},
      {"LC_MESSAGES over LANG", {nullptr, nullptr, "zh_CN.UTF-8", "C"}, true},
      {"LC_ALL over LC_MESSAGES", {nullptr, "zh_CN.UTF-8", "C", "C"}, true},
      {"LC_ALL=C over LANG", {nullptr, "C", nullptr, "zh_CN.UTF-8"}, false},
      {"LANGUAGE over the locale", {"zh_CN", nullptr, nullptr, "de_DE.UTF-8"}, true},
      {"LANGUAGE is ignored in the C locale", {"zh_CN", "C", nullptr, nullptr}, false},
      {"a language without a catalogue", {nullptr, nullptr, nullptr, "de_DE.UTF-8"}, false},
      {"the first language with a catalogue", {"de:zh_CN", nullptr, nullptr, "de_DE.UTF-8"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Made anew for each row and destroyed at the end of the pass, so the next row starts from the
    // C locale and an empty environment.
    TLanguageScope scope(c.Env);
    // A direct lookup comes first, then three texts built by other modules, which must follow the
    // same choice. Inserted values such as the path stay unchanged in either language.
    EXPECT_EQ(std::string(_("Finished")), c.Chinese ? "完成" : "Finished");
    EXPECT_EQ(PdfResultText(false), c.Chinese ? "生成 PDF 文件时出现问题。"
                                              : "There was a problem generating the PDF file.");
    EXPECT_EQ(ResolveHostResultText(0, {"127.0.0.1", "::1"}),
              c.Chinese ? "解析到的 IP：127.0.0.1,::1" : "Resolved IPs : 127.0.0.1,::1");
    EXPECT_EQ(DownloadStatusText(Completed("/tmp/a b.xls")),
              c.Chinese ? "/tmp/a b.xls 已完成" : "/tmp/a b.xls completed");
  }
}

// The download dialog's texts are given in Chinese: Chinese desktops keep them, every other
// desktop shows their English form (an English catalogue, or none at all for the language).
TEST(OperatorLanguage, TheTextsGivenInChineseAreEnglishOnEveryOtherDesktop) {
  ASSERT_TRUE(LocaleAvailable("en_US.UTF-8")) << "scripts/install-deps generates en_US.UTF-8";
  const struct {
    const char* What;
    TEnvironment Env;
    bool Chinese;          // the given texts stay Chinese
    const char* Finished;  // an English text, in the catalogue's language
  } cases[] = {
      {"an English desktop", {nullptr, nullptr, nullptr, "en_US.UTF-8"}, false, "Finished"},
      {"LANGUAGE=en", {"en", nullptr, nullptr, "de_DE.UTF-8"}, false, "Finished"},
      {"a German desktop (no catalogue)",
       {nullptr, nullptr, nullptr, "de_DE.UTF-8"},
       false,
       "Finished"},
      {"the C locale", {nullptr, nullptr, nullptr, nullptr}, false, "Finished"},
      {"a Chinese desktop", {nullptr, nullptr, nullptr, "zh_CN.UTF-8"}, true, "完成"},
      {"LANGUAGE=zh_CN:en", {"zh_CN:en", nullptr, nullptr, "en_US.UTF-8"}, true, "完成"},
      {"Chinese without a catalogue of its own",
       {"zh_TW", nullptr, nullptr, "de_DE.UTF-8"},
       true,
       "Finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TLanguageScope scope(c.Env);
    TFileDialog dialog;
    PrepareDownloadSave(dialog, "report.xls");
    EXPECT_EQ(dialog.Title, c.Chinese ? "下载文件" : "Download file");
    EXPECT_EQ(dialog.Filter, c.Chinese ? "Excel文件(*.xls)|*.xls" : "Excel files (*.xls)|*.xls");
    PrepareDownloadSave(dialog, "a.txt");
    EXPECT_EQ(dialog.Filter, c.Chinese ? "所有文件(*.*)|*.*" : "All files (*.*)|*.*");
    EXPECT_EQ(std::string(_("Finished")), c.Finished);
  }
}

// What goes to the support log stays as written while the operator reads Chinese; both carry
// the same values.
TEST(OperatorLanguage, TheSupportLogKeepsTheSourceTextsUnderChinese) {
  ASSERT_TRUE(LocaleAvailable("zh_CN.UTF-8")) << "scripts/install-deps generates zh_CN.UTF-8";
  // LC_ALL alone is enough, as it outranks LC_MESSAGES and LANG.
  TLanguageScope scope({nullptr, "zh_CN.UTF-8", nullptr, nullptr});
  TTempFolder dir;

  // The second argument picks the lookup: SourceText returns the words as written, and leaving it
  // out translates. Both calls run in the same Chinese locale, so the difference comes from that
  // argument alone.
  EXPECT_EQ(DownloadStatusText(Completed("/tmp/a.xls"), SourceText), "/tmp/a.xls completed");
  EXPECT_EQ(DownloadStatusText(Completed("/tmp/a.xls")), "/tmp/a.xls 已完成");

  // Nothing creates this file in the temporary folder, so the cause reported is the missing
  // extension.
  const auto extension = dir / "libquillonbridge.so";
  EXPECT_EQ(NoHelloText(extension, std::nullopt, SourceText),
            "Page bridge not running, pole display and login memory are off: the page extension " +
                extension.string() + " is missing");
  EXPECT_EQ(NoHelloText(extension, std::nullopt, Translate),
            "页面桥接未运行，顾客显示屏和登录记忆已停用：缺少页面扩展 " + extension.string());
  TBridgeSilence silence;
  // The silence object gives the operator's Chinese text; the same refusal is built below with
  // SourceText for the log.
  EXPECT_EQ(silence.OriginRefused("https://pay.example"),
            "页面桥接：已拒绝来自 https://pay.example 的调用；该来源未获允许（请将其添加到 "
            "[Service] AllowedOrigins in Deployment.ini）");
  EXPECT_EQ(OriginRefusedText("https://pay.example", SourceText),
            "Page bridge: a call from https://pay.example was refused; that origin is not "
            "allowed (add it to [Service] AllowedOrigins in Deployment.ini)");

  // Causes named by the system or the engine: an outage and a serial port that cannot open.
  TLoadFailure refused{"http://127.0.0.1:9/", "g-io-error-quark", 39, "连接被拒绝", true, ""};
  // The failure carries a Chinese cause, as an engine running in that locale would give, and none
  // of it may reach the log. The text is made from the reason and ends with the domain and code,
  // which do not depend on the language.
  EXPECT_EQ(UnreachableLogText(refused, TLoadFailureReason::Refused),
            "http://127.0.0.1:9/ cannot be reached: The service's computer refused the "
            "connection: the service is not running or is starting. (g-io-error-quark 39)");
  TComPort port;
  // The device does not exist, so Open has to throw; reaching the statement after it is reported
  // as a failure.
  port.SetPort("COM2", (dir / "no-such-device").string());
  try {
    port.Open();
    ADD_FAILURE() << "the port opened";
  } catch (const std::exception& e) {
    // The system's own error text would be translated in this locale, so the message must take its
    // cause from an untranslated source.
    EXPECT_EQ(std::string(e.what()), "COM2 (" + (dir / "no-such-device").string() +
                                         "): cannot open: No such file or directory");
  }

  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before Load reads it.
  std::ofstream(dir / "Deployment.ini")
      << "[Service]\nStartPageUrl=http://127.0.0.1/\nLoginPageUrl=ftp://x/\n"
         "[Security]\nPasswordKey=1234\n";
  // The file holds two faults, an ftp address and a key of four digits instead of eight. Load does
  // not stop at the first: it fills Problems for the log and ProblemsShown for the operator, with
  // the entries in the same order.
  const TDeployment d = TDeployment::Load(dir / "Deployment.ini");
  EXPECT_EQ(d.Problems, (std::vector<std::string>{
                            "Deployment.ini: [Service] LoginPageUrl is not an http or https "
                            "address: ftp://x/",
                            "Deployment.ini: [Security] PasswordKey must be exactly 8 decimal "
                            "digits; passwords are not stored or filled"}));
  EXPECT_EQ(d.ProblemsShown,
            (std::vector<std::string>{
                "Deployment.ini：[Service] LoginPageUrl 不是 http 或 https 地址：ftp://x/",
                "Deployment.ini：[Security] PasswordKey 必须正好是 8 位数字；不保存也不填写密码"}));
}

// Errors of the settings file, the login memory and the cipher reach the status bar in the
// operator's language and the support log as written.
TEST(OperatorLanguage, SettingsErrorsAreShownInChineseAndLoggedAsWritten) {
  ASSERT_TRUE(LocaleAvailable("zh_CN.UTF-8")) << "scripts/install-deps generates zh_CN.UTF-8";
  TLanguageScope scope({nullptr, "zh_CN.UTF-8", nullptr, nullptr});
  TTempFolder dir;
  const auto file = dir / "Softconfig.ini";
  // Declared before the table, whose functions hold a reference to it and are called in the loop
  // below.
  TIniprocess ini(file);
  const struct {
    const char* What;
    // Wrapped in a function so that the error is thrown inside the loop's try block and not while
    // the table is being built.
    std::function<void()> Act;
    std::string Logged;
    std::string Shown;
  } cases[] = {
      {"a value with a line break", [&] { ini.SetUserCode("a\nb"); },
       "Unable to store UserCode in " + file.string() +
           ": the value holds a line break, which the file cannot hold",
       "无法将 UserCode 保存到 " + file.string() + "：该值含有换行符，文件无法保存"},
      {"a login code with a line break",
       [&] { StoreLoginFromJson(ini, R"({"usercode":"a\nb","authcode":"1"})"); },
       "The user code cannot be stored: it holds a line break", "无法保存用户代码：其中含有换行符"},
      {"a stored password that is not hexadecimal", [] { DesDecryptHex(u"zz", u"12345678"); },
       "Error: not a Hex String", "错误：不是十六进制字符串"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    try {
      // Each action must throw. ELocalError carries both texts at once, what() for the log and
      // Shown() for the operator, so one catch can compare the pair.
      c.Act();
      ADD_FAILURE() << "no error";
    } catch (const ELocalError& e) {
      EXPECT_EQ(e.what(), c.Logged);
      EXPECT_EQ(e.Shown(), c.Shown);
    }
  }
}

// A translated error text ending in the ideographic full stop gets no second one.
TEST(OperatorLanguage, ErrorBoxAddsNoFullStopAfterAChineseOne) {
  // The ideographic full stop is three bytes in UTF-8, so a check for a final '.' byte would miss
  // it and add a second stop. The other text ends in an ordinary character and gets the ASCII full
  // stop.
  EXPECT_EQ(ErrorBoxText("“x”不是有效的整数。"), "“x”不是有效的整数。");
  EXPECT_EQ(ErrorBoxText("无法写入位图文件"), "无法写入位图文件.");
}

}  // namespace
