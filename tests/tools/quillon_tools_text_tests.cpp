// Rules of the operator tools that need no window: texts, the zoom ladder, the proxy
// mapping, the save dialog model and the header capture.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "DownloadText.h"
#include "FileDialogFilter.h"
#include "HeaderCapture.h"
#include "IntegerText.h"
#include "MainFrameResources.h"
#include "PageCommandTexts.h"
#include "ProxySettings.h"
#include "SaveDialogUses.h"
#include "ZoomLadder.h"

using namespace quillon;

TEST(PageCommandTexts, FrameListsEndEveryLineWithCrLf) {
  EXPECT_EQ(FrameIdsText({1, -5, 1234567890123}), "1\r\n-5\r\n1234567890123\r\n");
  EXPECT_EQ(FrameIdsText({INT64_MIN}), "-9223372036854775808\r\n");
  EXPECT_EQ(FrameIdsText({}), "");
  EXPECT_EQ(FrameNamesText({"", "menu", "main frame"}), "\r\nmenu\r\nmain frame\r\n");
}

TEST(PageCommandTexts, CommaTextQuotesOnlyBlanksCommasAndQuotes) {
  struct Case {
    std::vector<std::string> items;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{"127.0.0.1"}, "127.0.0.1"},
      {{"127.0.0.1", "::1"}, "127.0.0.1,::1"},
      {{"a b", "c,d", "e\"f", "g;h"}, "\"a b\",\"c,d\",\"e\"\"f\",g;h"},
  };
  for (const auto& c : cases) EXPECT_EQ(CommaText(c.items), c.text);
}

TEST(PageCommandTexts, ResultMessages) {
  EXPECT_EQ(ResolveHostResultText(0, {"127.0.0.1", "::1"}), "Resolved IPs : 127.0.0.1,::1");
  EXPECT_EQ(ResolveHostResultText(0, {}), "Resolved IPs : ");
  EXPECT_EQ(ResolveHostResultText(-105, {}),
            "There was a problem resolving the host.\r\nError code : -105");
  EXPECT_EQ(PdfResultText(true), "The PDF file was generated successfully");
  EXPECT_EQ(PdfResultText(false), "There was a problem generating the PDF file.");
  EXPECT_EQ(PreferencesResultText(true), "The preferences file was generated successfully");
  EXPECT_EQ(PreferencesResultText(false), "There was a problem generating the preferences file.");
}

TEST(PageCommandTexts, ErrorBoxAddsAFullStopOnce) {
  EXPECT_EQ(ErrorBoxText("'' is not a valid integer value"), "'' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText(""), ".");
}

TEST(PageCommandTexts, OpenFileUrlKeepsThePathAsItIs) {
  EXPECT_EQ(OpenFileUrl("/home/op/my pages/a#1.html"), "file:///home/op/my pages/a#1.html");
  const auto open = ParseFileFilter(std::string(kOpenFileFilter));
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[0].Description, "HTML files");
  EXPECT_EQ(open[3].Patterns,
            (std::vector<std::string>{"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.gif"}));
}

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
      ADD_FAILURE() << "accepted '" << bad << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(bad) + "' is not a valid integer value");
    }
  }
}

TEST(ZoomLadder, StopsAtBothEndsAndResetsTo100) {
  ZoomLadder zoom;
  EXPECT_EQ(zoom.Percent(), 100);
  std::vector<int> up;
  while (zoom.Inc()) up.push_back(zoom.Percent());
  EXPECT_EQ(up, (std::vector<int>{110, 125, 150, 175, 200, 250, 300, 400, 500}));
  EXPECT_FALSE(zoom.Inc());
  EXPECT_EQ(zoom.Percent(), 500);
  zoom.Reset();
  EXPECT_DOUBLE_EQ(zoom.Level(), 1.0);
  for (int i = 0; i < 30; ++i) zoom.Dec();
  EXPECT_EQ(zoom.Percent(), 25);
  EXPECT_FALSE(zoom.Dec());
  zoom.Reset();
  EXPECT_EQ(zoom.Percent(), 100);
}

TEST(ProxySettings, DefaultsAndFixedServerUris) {
  const ProxyPreferences defaults;
  EXPECT_EQ(defaults.ProxyType, kProxyDirect);
  EXPECT_EQ(defaults.ProxyScheme, psHTTP);
  EXPECT_EQ(defaults.ProxyPort, 80);
  EXPECT_TRUE(defaults.ProxyServer.empty() && defaults.CustomHeaderName.empty());

  struct Case {
    TCefProxyScheme scheme;
    std::string uri;
  } cases[] = {{psHTTP, "http://proxy.local:443"},
               {psSOCKS4, "socks4://proxy.local:443"},
               {psSOCKS5, "socks5://proxy.local:443"}};
  for (const auto& c : cases) {
    ProxyPreferences p;
    p.ProxyServer = "proxy.local";
    p.ProxyPort = 443;
    p.ProxyScheme = c.scheme;
    EXPECT_EQ(FixedProxyUri(p), c.uri);
  }
}

TEST(ProxySettings, BypassListSplitsAtCommasSemicolonsAndBlanks) {
  EXPECT_EQ(BypassHosts("localhost, 127.0.0.1;*.corp.local  10.0.0.0/8,,"),
            (std::vector<std::string>{"localhost", "127.0.0.1", "*.corp.local", "10.0.0.0/8"}));
  EXPECT_TRUE(BypassHosts(" ; ").empty());
}

TEST(ProxySettings, EachTypeMapsToTheEngineModeOrSaysItCannot) {
  struct Case {
    int type;
    WebKitNetworkProxyMode mode;
  } cases[] = {{kProxyDirect, WEBKIT_NETWORK_PROXY_MODE_NO_PROXY},
               {kProxySystem, WEBKIT_NETWORK_PROXY_MODE_DEFAULT},
               {kProxyFixedServers, WEBKIT_NETWORK_PROXY_MODE_CUSTOM}};
  for (const auto& c : cases) {
    ProxyPreferences p;
    p.ProxyType = c.type;
    p.ProxyServer = "127.0.0.1";
    ProxyPlan plan;
    PlanProxy(p, plan);
    EXPECT_TRUE(plan.supported) << c.type;
    EXPECT_EQ(plan.mode, c.mode) << c.type;
    EXPECT_EQ(plan.settings != nullptr, c.type == kProxyFixedServers) << c.type;
    EXPECT_EQ(ProxyTypeSupportNote(c.type), "");
  }
  for (int type : {int{kProxyAutodetect}, int{kProxyPacScript}, 7}) {
    ProxyPreferences p;
    p.ProxyType = type;
    p.ProxyScriptURL = "http://127.0.0.1/proxy.pac";
    ProxyPlan plan;
    PlanProxy(p, plan);
    EXPECT_EQ(plan.supported, IsProxyTypeSupported(type));
    // Whatever the engine offers, an unsupported type is said plainly.
    EXPECT_EQ(ProxyTypeSupportNote(type).empty(), IsProxyTypeSupported(type));
  }
  EXPECT_FALSE(IsProxyTypeSupported(7));
}

TEST(ProxySettings, AFixedServerTheEngineWouldRefuseIsNotApplied) {
  for (const char* server : {"", "bad host", "proxy.local", "127.0.0.1"}) {
    ProxyPreferences p;
    p.ProxyType = kProxyFixedServers;
    p.ProxyServer = server;
    ProxyPlan plan;
    PlanProxy(p, plan);
    const bool good = std::string(server).find_first_of(" ") == std::string::npos && *server;
    EXPECT_EQ(plan.supported, good) << server;
    EXPECT_EQ(plan.settings != nullptr, good) << server;
  }
}

// Re-applying a proxy stops running loads, so only a change of route counts as a change.
TEST(ProxySettings, OnlyTheRouteDecidesWhetherToReapply) {
  ProxyPreferences fixed;
  fixed.ProxyType = kProxyFixedServers;
  fixed.ProxyServer = "proxy.local";
  fixed.ProxyByPassList = "a, b";
  struct Case {
    const char* what;
    std::function<void(ProxyPreferences&)> change;
    bool same;
  } cases[] = {
      {"credentials", [](auto& p) { p.ProxyUsername = "op", p.ProxyPassword = "x"; }, true},
      {"custom header", [](auto& p) { p.CustomHeaderName = "X-Test"; }, true},
      {"bypass spelling", [](auto& p) { p.ProxyByPassList = "a;b"; }, true},
      {"unused script url", [](auto& p) { p.ProxyScriptURL = "http://pac/"; }, true},
      {"port", [](auto& p) { p.ProxyPort = 8080; }, false},
      {"scheme", [](auto& p) { p.ProxyScheme = psSOCKS5; }, false},
      {"server", [](auto& p) { p.ProxyServer = "other"; }, false},
      {"bypass hosts", [](auto& p) { p.ProxyByPassList = "a"; }, false},
      {"type", [](auto& p) { p.ProxyType = kProxyDirect; }, false},
  };
  for (const auto& c : cases) {
    ProxyPreferences changed = fixed;
    c.change(changed);
    EXPECT_EQ(SameProxyRoute(fixed, changed), c.same) << c.what;
  }
  ProxyPreferences direct, directWithLeftovers;
  directWithLeftovers.ProxyServer = "proxy.local";
  EXPECT_TRUE(SameProxyRoute(direct, directWithLeftovers));
}

TEST(SaveDialogUses, EachUseSetsOnlyItsOwnFields) {
  TFileDialog dialog;
  PrepareDownloadSave(dialog, "report.XLS");
  dialog.FileName = "/home/op/report.XLS";  // the operator's choice
  PrepareSnapshotSave(dialog);
  EXPECT_EQ(dialog.Title, "下载文件");
  EXPECT_EQ(dialog.FileName, "/home/op/report.XLS");
  EXPECT_EQ(dialog.Filter, "Bitmap files (*.bmp)|*.BMP");
  EXPECT_EQ(dialog.DefaultExt, "bmp");
  PreparePdfSave(dialog);
  EXPECT_EQ(dialog.Filter, "PDF files (*.pdf)|*.PDF");
  PreparePreferencesSave(dialog);
  EXPECT_EQ(dialog.Filter, "Text files (*.txt)|*.TXT");
  EXPECT_EQ(dialog.DefaultExt, "txt");
  EXPECT_EQ(dialog.Title, "下载文件");
}

TEST(SaveDialogUses, DownloadSetUpFollowsTheSuggestedName) {
  struct Case {
    std::string suggested, filter, ext, name;
  } cases[] = {
      {"", "所有文件(*.*)|*.*", "", "DownloadedFile"},
      {"report.XLS", "Excel文件(*.xls)|*.xls", ".XLS", "report.XLS"},
      {"report.xls", "Excel文件(*.xls)|*.xls", ".xls", "report.xls"},
      {"report.xlsx", "所有文件(*.*)|*.*", ".xlsx", "report.xlsx"},
      {"archive.tar.gz", "所有文件(*.*)|*.*", ".gz", "archive.tar.gz"},
  };
  for (const auto& c : cases) {
    TFileDialog dialog;
    PrepareDownloadSave(dialog, c.suggested);
    EXPECT_EQ(dialog.Title, "下载文件");
    EXPECT_EQ(dialog.Filter, c.filter) << c.suggested;
    EXPECT_EQ(dialog.DefaultExt, c.ext) << c.suggested;
    EXPECT_EQ(dialog.FileName, c.name) << c.suggested;
  }
}

TEST(DownloadText, StatusTextsByStateInOrderOfPrecedence) {
  auto item = [](bool inProgress, bool complete, bool canceled, bool failed, int percent,
                 int64_t received) {
    DownloadItemState s;
    s.inProgress = inProgress;
    s.complete = complete;
    s.canceled = canceled;
    s.failed = failed;
    s.percent = percent;
    s.received = received;
    s.fullPath = "/tmp/a b.xls";
    return s;
  };
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, 50, 10)), "/tmp/a b.xls : 50%");
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, 0, 0)), "/tmp/a b.xls : 0%");
  EXPECT_EQ(DownloadStatusText(item(true, false, false, false, -1, 12345)),
            "/tmp/a b.xls : 12345 bytes received");
  EXPECT_EQ(DownloadStatusText(item(false, true, false, false, 100, 9)), "/tmp/a b.xls completed");
  EXPECT_EQ(DownloadStatusText(item(false, true, true, false, 100, 9)), "/tmp/a b.xls completed");
  EXPECT_EQ(DownloadStatusText(item(true, false, true, false, 5, 9)), "/tmp/a b.xls canceled");
  EXPECT_EQ(DownloadStatusText(item(false, false, false, true, 5, 9)), "/tmp/a b.xls failed");
  EXPECT_EQ(DownloadStatusText(item(false, false, false, false, 5, 9)), std::nullopt);
}

TEST(HeaderCapture, ViewerLinesHaveTheHeadingsEvenWhenEmpty) {
  const std::string rule(26, '-');
  EXPECT_EQ(HeaderViewerLines(nullptr, nullptr),
            (HeaderLines{rule, "Request headers : ", rule, "", rule, "Response headers : ", rule}));
  const HeaderLines request{"Host=127.0.0.1", "X-Test=1"}, response{"A=b=c"};
  EXPECT_EQ(HeaderViewerLines(&request, &response),
            (HeaderLines{rule, "Request headers : ", rule, "Host=127.0.0.1", "X-Test=1", "", rule,
                         "Response headers : ", rule, "A=b=c"}));
}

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
  EXPECT_TRUE(HeaderLinesOf(HeaderPairsOf(nullptr)).empty());
}

TEST(HeaderCapture, ReadersAlwaysSeeOneWholeCapture) {
  THeaderCapture capture;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int gen = 0; gen < 20000; ++gen) {
      HeaderLines lines;
      for (int i = 0; i < 8; ++i)
        lines.push_back("H" + std::to_string(i) + "=" + std::to_string(gen));
      capture.Replace(std::move(lines));
    }
    stop = true;
  });
  int reads = 0;
  while (!stop || reads == 0) {
    const auto lines = capture.Lines();
    ++reads;
    if (lines->empty()) continue;
    ASSERT_EQ(lines->size(), 8u);
    const std::string gen = lines->front().substr(3);
    for (const auto& line : *lines) ASSERT_EQ(line.substr(3), gen);
  }
  writer.join();
  EXPECT_EQ(capture.Lines()->back(), "H7=19999");
}
