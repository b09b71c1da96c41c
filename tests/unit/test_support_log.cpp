// The support log: its lines as standard error shows them, and the proxy line that must name
// the route but never the credentials or the custom header's value.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "ProxyLogText.h"
#include "SupportLog.h"

namespace {

using quillon::ProxyLogText;
using quillon::ProxyPreferences;
using quillon::test::ContainsWord;
using quillon::test::TLogCapture;

TEST(SupportLog, InfoIsAMessageAndProblemsAreWarningsOfTheQuillonDomain) {
  TLogCapture::Install();
  // The capture is shared, so the count taken here marks where this test's own lines begin;
  // anything captured earlier stays out of the size check below.
  const size_t from = TLogCapture::Count();
  quillon::SupportLog(quillon::TLogLevel::Info, "start", "quillon 1.2 started in /opt/quillon");
  quillon::SupportLog(quillon::TLogLevel::Problem, "display-failed", "customer display is off");
  const auto lines = TLogCapture::LinesFrom(from);
  // ASSERT ends the test on a wrong count, which keeps the indexing of lines[0] and lines[1] in
  // range.
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix check; the warning
  // below may have text ahead of its domain.
  EXPECT_EQ(lines[0].rfind("quillon-Message: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(": quillon 1.2 started in /opt/quillon"), std::string::npos);
  EXPECT_NE(lines[1].find("quillon-WARNING **: "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(": customer display is off"), std::string::npos);
}

TEST(ProxyLogText, NamesTheRouteAndTheHeaderNameOnly) {
  ProxyPreferences fixed;
  fixed.ProxyType = quillon::kProxyFixedServers;
  fixed.ProxyScheme = psSOCKS5;
  fixed.ProxyServer = "proxy.shop";
  fixed.ProxyPort = 1080;
  fixed.ProxyByPassList = "*.local";
  fixed.ProxyUsername = "cashier7";
  fixed.ProxyPassword = "Pr0xyPass";
  fixed.CustomHeaderName = "X-Till";
  fixed.CustomHeaderValue = "HeaderSecret";
  ProxyPreferences pac = fixed;
  pac.ProxyType = quillon::kProxyPacScript;
  pac.ProxyScriptURL = "https://pac.shop/proxy.pac?token=PacToken";
  // Nothing is set here, so the "direct" case also pins the default proxy type.
  ProxyPreferences direct;
  ProxyPreferences system = direct;
  system.ProxyType = quillon::kProxySystem;
  system.CustomHeaderName = "X-Only-Name";  // no value: no header is sent

  struct Case {
    const char* name;
    ProxyPreferences prefs;
    std::string text;
  } cases[] = {
      {"fixed", fixed,
       "proxy: socks5://proxy.shop:1080, bypass *.local, with credentials; custom header X-Till"},
      {"script", pac, "proxy: script from https://pac.shop; custom header X-Till"},
      {"direct", direct, "proxy: direct; no custom header"},
      {"system", system, "proxy: system settings; no custom header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ProxyLogText(c.prefs);
    EXPECT_EQ(text, c.text);
    // The exact comparison above already rules these out; this loop names the leaked value when
    // the text changes.
    for (const char* secret : {"cashier7", "Pr0xyPass", "HeaderSecret", "PacToken"}) {
      EXPECT_FALSE(ContainsWord(text, secret)) << secret;
    }
  }
}

TEST(ContainsWord, MatchesWholeWordsOnly) {
  EXPECT_TRUE(ContainsWord("password pw in a line", "pw"));
  EXPECT_TRUE(ContainsWord("pw", "pw"));
  EXPECT_TRUE(ContainsWord("a \"two\nlines\" b", "two\nlines"));
  // The hyphen before "pw" is a boundary but the X after it is not, so both sides must be checked;
  // "upw" below fails on the left side instead.
  EXPECT_FALSE(ContainsWord("/tmp/quillon-pwX1ab", "pw"));
  EXPECT_FALSE(ContainsWord("upw", "pw"));
  EXPECT_FALSE(ContainsWord("", "pw"));
}

}  // namespace
