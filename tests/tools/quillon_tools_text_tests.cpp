// Rules of the operator tools that need no window but live in the widget kit, the dialogs or
// the engine adapter: the open-file filter, integer texts, the zoom ladder, the proxy mapping
// and the engine's headers as the header capture's lines. (Those of the window-free layer are
// tested in tests/unit.)
#include <gtest/gtest.h>

#include <functional>

#include "FileDialogFilter.h"
#include "HeaderCapture.h"
#include "IntegerText.h"
#include "MainFrameResources.h"
#include "PageCommandTexts.h"
#include "ProxySettings.h"
#include "ZoomLadder.h"

using namespace quillon;

// Blanks and "#" stay unescaped in the URL. The size of the filter list is asserted before its
// last entry is read by index.
TEST(PageCommandTexts, OpenFileUrlKeepsThePathAsItIs) {
  EXPECT_EQ(OpenFileUrl("/home/op/my pages/a#1.html"), "file:///home/op/my pages/a#1.html");
  const auto open = ParseFileFilter(std::string(kOpenFileFilter));
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[0].Description, "HTML files");
  EXPECT_EQ(open[3].Patterns,
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif"}));
}

// Blanks are accepted before the number but not after it, and a sign needs digits behind it. Both
// ends of the 32-bit range are valid, while 2147483648, one above the upper end, is refused. The
// error quotes the text exactly as given.
TEST(IntegerText, StrToIntAcceptsDecimalAndNamesTheTextOtherwise) {
  EXPECT_EQ(StrToInt("80"), 80);
  EXPECT_EQ(StrToInt("  -12"), -12);
  EXPECT_EQ(StrToInt("+99999"), 99999);
  EXPECT_EQ(StrToInt("2147483647"), INT32_MAX);
  EXPECT_EQ(StrToInt("-2147483648"), INT32_MIN);
  for (const char* bad :
       {"", " ", "-", "8 0", "80 ", "12x", "2147483648", "99999999999999999999"}) {
    try {
      StrToInt(bad);
      // Reached only when the call above did not throw.
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

// Inc() and Dec() return false at the end of the ladder and leave the zoom where it is. That ends
// the loop, so the list holds the nine steps above 100 and not 100 itself.
TEST(ZoomLadder, StopsAtBothEndsAndResetsTo100) {
  TZoomLadder zoom;
  EXPECT_EQ(zoom.Percent(), 100);
  std::vector<int> up;
  while (zoom.Inc()) up.push_back(zoom.Percent());
  EXPECT_EQ(up, (std::vector<int>{110, 125, 150, 175, 200, 250, 300, 400, 500}));
  EXPECT_FALSE(zoom.Inc());
  EXPECT_EQ(zoom.Percent(), 500);
  zoom.Reset();
  EXPECT_DOUBLE_EQ(zoom.Level(), 1.0);
  // More calls than there are steps down to 25, so the later ones show that the lower end holds.
  for (int i = 0; i < 30; ++i) zoom.Dec();
  EXPECT_EQ(zoom.Percent(), 25);
  EXPECT_FALSE(zoom.Dec());
  zoom.Reset();
  EXPECT_EQ(zoom.Percent(), 100);
}

TEST(ProxySettings, DefaultsAndFixedServerUris) {
  const TProxyPreferences defaults;
  EXPECT_EQ(defaults.ProxyType, ProxyDirect);
  EXPECT_EQ(defaults.ProxyScheme, psHTTP);
  EXPECT_EQ(defaults.ProxyPort, 80);
  EXPECT_TRUE(defaults.ProxyServer.empty() && defaults.CustomHeaderName.empty());

  struct TCase {
    TCefProxyScheme Scheme;
    std::string Uri;
  } cases[] = {{psHTTP, "http://proxy.local:443"},
               {psSOCKS4, "socks4://proxy.local:443"},
               {psSOCKS5, "socks5://proxy.local:443"}};
  for (const auto& c : cases) {
    TProxyPreferences p;
    p.ProxyServer = "proxy.local";
    p.ProxyPort = 443;
    p.ProxyScheme = c.Scheme;
    EXPECT_EQ(FixedProxyUri(p), c.Uri);
  }
}

// A run of separators counts as one, so ", " and ",," produce no empty entries, and a list of
// nothing but separators gives no hosts.
TEST(ProxySettings, BypassListSplitsAtCommasSemicolonsAndBlanks) {
  EXPECT_EQ(BypassHosts("localhost, 127.0.0.1;*.corp.local  10.0.0.0/8,,"),
            (std::vector<std::string>{"localhost", "127.0.0.1", "*.corp.local", "10.0.0.0/8"}));
  EXPECT_TRUE(BypassHosts(" ; ").empty());
}

// Server and script URL are filled in for every type, so no type fails for want of its data.
// Settings exist exactly when the mode is CUSTOM, which autodetect, fixed servers and a script
// share.
TEST(ProxySettings, EachTypeMapsToTheEngineModeOrSaysItCannot) {
  struct TCase {
    int Type;
    WebKitNetworkProxyMode Mode;
  } cases[] = {{ProxyDirect, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY},
               {ProxyAutodetect, WEBKIT_NETWORK_PROXY_MODE_CUSTOM},
               {ProxySystem, WEBKIT_NETWORK_PROXY_MODE_DEFAULT},
               {ProxyFixedServers, WEBKIT_NETWORK_PROXY_MODE_CUSTOM},
               {ProxyPacScript, WEBKIT_NETWORK_PROXY_MODE_CUSTOM}};
  for (const auto& c : cases) {
    TProxyPreferences p;
    p.ProxyType = c.Type;
    p.ProxyServer = "127.0.0.1";
    p.ProxyScriptURL = "http://127.0.0.1/proxy.pac";
    TProxyPlan plan;
    PlanProxy(p, plan);
    EXPECT_TRUE(plan.Supported) << c.Type;
    EXPECT_EQ(plan.Mode, c.Mode) << c.Type;
    EXPECT_EQ(plan.Settings != nullptr, c.Mode == WEBKIT_NETWORK_PROXY_MODE_CUSTOM) << c.Type;
    EXPECT_EQ(ProxyTypeSupportNote(c.Type), "");
  }
  TProxyPreferences unknown;
  // A type outside the table above: the plan must report it as unsupported, and the note must then
  // have a text.
  unknown.ProxyType = 7;
  TProxyPlan plan;
  PlanProxy(unknown, plan);
  EXPECT_FALSE(plan.Supported);
  EXPECT_FALSE(IsProxyTypeSupported(7));
  EXPECT_NE(ProxyTypeSupportNote(7), "");
}

TEST(ProxySettings, AFixedServerTheEngineWouldRefuseIsNotApplied) {
  for (const char* server : {"", "bad host", "proxy.local", "127.0.0.1"}) {
    TProxyPreferences p;
    p.ProxyType = ProxyFixedServers;
    p.ProxyServer = server;
    TProxyPlan plan;
    PlanProxy(p, plan);
    // `*server` is the terminating zero for an empty name, which makes `good` false.
    const bool good = std::string(server).find_first_of(" ") == std::string::npos && *server;
    EXPECT_EQ(plan.Supported, good) << server;
    EXPECT_EQ(plan.Settings != nullptr, good) << server;
  }
}

// Re-applying a proxy stops running loads, so only a change of route counts as a change.
TEST(ProxySettings, OnlyTheRouteDecidesWhetherToReapply) {
  // The base for all cases. Its bypass list "a, b" splits into the same two hosts as "a;b", so
  // that spelling is no change, whereas "a" alone drops a host.
  TProxyPreferences fixed;
  fixed.ProxyType = ProxyFixedServers;
  fixed.ProxyServer = "proxy.local";
  fixed.ProxyByPassList = "a, b";
  struct TCase {
    const char* What;
    std::function<void(TProxyPreferences&)> Change;
    bool Same;
  } cases[] = {
      {"credentials", [](auto& p) { p.ProxyUsername = "op", p.ProxyPassword = "x"; }, true},
      {"custom header", [](auto& p) { p.CustomHeaderName = "X-Test"; }, true},
      {"bypass spelling", [](auto& p) { p.ProxyByPassList = "a;b"; }, true},
      {"unused script url", [](auto& p) { p.ProxyScriptURL = "http://pac/"; }, true},
      {"port", [](auto& p) { p.ProxyPort = 8080; }, false},
      {"scheme", [](auto& p) { p.ProxyScheme = psSOCKS5; }, false},
      {"server", [](auto& p) { p.ProxyServer = "other"; }, false},
      {"bypass hosts", [](auto& p) { p.ProxyByPassList = "a"; }, false},
      {"type", [](auto& p) { p.ProxyType = ProxyDirect; }, false},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so the changes do not add up.
    TProxyPreferences changed = fixed;
    c.Change(changed);
    EXPECT_EQ(SameProxyRoute(fixed, changed), c.Same) << c.What;
  }
  TProxyPreferences direct, directWithLeftovers;
  // A server name left over from another type has no effect while the type is Direct.
  directWithLeftovers.ProxyServer = "proxy.local";
  EXPECT_TRUE(SameProxyRoute(direct, directWithLeftovers));
}

// Repeated names stay separate lines in the order they were appended, not merged or grouped. The
// first "=" of a line ends the name; later ones belong to the value, as in "Set-Cookie=a=1".
TEST(HeaderCapture, SoupHeadersGiveOneLinePerOccurrenceInOrder) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Set-Cookie", "a=1");
  soup_message_headers_append(headers, "Content-Type", "text/html; charset=utf-8");
  soup_message_headers_append(headers, "Set-Cookie", "b=2; Path=/");
  soup_message_headers_append(headers, "X-Eq", "k=v");
  EXPECT_EQ(HeaderLinesOf(HeaderPairsOf(headers)),
            (HeaderLines{"Set-Cookie=a=1", "Content-Type=text/html; charset=utf-8",
                         "Set-Cookie=b=2; Path=/", "X-Eq=k=v"}));
  soup_message_headers_unref(headers);
  // Missing headers count as none, so a null pointer gives an empty list.
  EXPECT_TRUE(HeaderLinesOf(HeaderPairsOf(nullptr)).empty());
}
