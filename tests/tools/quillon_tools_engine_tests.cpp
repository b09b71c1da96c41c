// The operator tools against a real WebKit view under Xvfb, with pages, downloads and
// proxies served on 127.0.0.1 by the test itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DownloadHandling.h"
#include "DownloadText.h"
#include "GtkHarness.h"
#include "HeaderCapture.h"
#include "HostResolver.h"
#include "LoopbackNet.h"
#include "MainFrameResources.h"
#include "NetworkRoundTrip.h"
#include "PdfPrinter.h"
#include "PreferencesDump.h"
#include "ProxySettings.h"
#include "SaveDialogUses.h"
#include "Snapshot.h"
#include "TempFolder.h"
#include "ZoomLadder.h"

using namespace quillon;
using namespace quillon::test;

namespace {

const std::string kPage =
    "<!doctype html><html><head><title>t</title></head><body style='background:#3a6'>"
    "<h1>Operator tools</h1><p>Some text for the page.</p></body></html>";

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string, which makes the caller's comparison fail instead of throwing.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureGtk()) GTEST_SKIP() << "no display";
  }
  const TTempFolder FFolder;
  // Has to stay below FFolder: members are initialised in the order of declaration, and this one
  // refers to the path held by the folder.
  const std::filesystem::path& FDir = FFolder.Path();
};

}  // namespace

TEST_F(TEngineTest, PdfOfThePageIsWrittenAndAFailedPrintIsReported) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TTestView view;
  ASSERT_TRUE(view.Load(server.Url("/")));

  const std::string path = (FDir / "page.pdf").string();
  // Empty means that no answer has come yet, which a plain bool could not tell from a reported
  // failure.
  std::optional<bool> result;
  PrintToPdf(view.View(), path, [&](bool ok) { result = ok; });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  // PDF files begin with this signature, so an empty file or an error text would not pass.
  EXPECT_EQ(ReadFile(path).substr(0, 4), "%PDF");

  result.reset();
  // The parent folder does not exist, so the print cannot create its output and has to report
  // false.
  const std::string nowhere = (FDir / "missing-folder" / "page.pdf").string();
  PrintToPdf(view.View(), nowhere, [&](bool ok) { result = ok; });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(TEngineTest, SnapshotIsABitmapOfTheViewsExactSize) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TTestView view(517, 389);
  ASSERT_TRUE(view.Load(server.Url("/")));
  // The expected size is what GTK really gave the view, not the 517 by 389 asked for, because the
  // allocation is what the picture has to match.
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view.View()));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view.View()));

  // The older file is longer than nothing and does not start with "BM", so leftovers at its
  // beginning would be noticed below.
  const std::filesystem::path path = FDir / "snap.bmp";
  { std::ofstream(path) << "an older file that must be replaced"; }
  std::optional<std::pair<bool, std::string>> result;
  SaveSnapshotAsBmp(view.View(), path.string(),
                    [&](bool taken, std::string error) { result.emplace(taken, error); });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->first);
  EXPECT_EQ(result->second, "");
  const std::string bmp = ReadFile(path);
  // 26 bytes reach to the end of the height field, the last one read below: it starts at offset 22
  // and is four bytes long.
  ASSERT_GE(bmp.size(), 26u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  // Puts four little-endian bytes together. Going through uint8_t keeps bytes from 0x80 up from
  // being sign-extended. For example 05 02 00 00 gives 0x205, which is 517.
  auto le32 = [&](std::size_t at) {
    return static_cast<int32_t>(static_cast<uint8_t>(bmp[at]) |
                                static_cast<uint8_t>(bmp[at + 1]) << 8 |
                                static_cast<uint8_t>(bmp[at + 2]) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(bmp[at + 3])) << 24);
  };
  EXPECT_EQ(le32(18), width);
  // A BMP may store its rows from the top down, which the format marks with a negative height, so
  // only the magnitude is compared.
  EXPECT_EQ(std::abs(le32(22)), height);

  // Writing into a folder's name fails with the reason; the picture was taken.
  result.reset();
  // The target is the folder itself, which cannot be opened as a file. The two parts of the result
  // are independent: the first says whether the picture was taken, the second why writing failed.
  SaveSnapshotAsBmp(view.View(), FDir.string(),
                    [&](bool taken, std::string error) { result.emplace(taken, error); });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(result->first);
  EXPECT_NE(result->second, "");
}

TEST_F(TEngineTest, ZoomLadderLevelsAreTakenByTheView) {
  TTestView view;
  TZoomLadder zoom;
  // Climbs to the highest level first, so the loop below passes through the whole ladder on its
  // way down.
  while (zoom.Inc()) {
  }
  // The level is tested before stepping down, so the lowest one is included before Dec refuses.
  // Level is the factor given to the view, and Percent is the same value times one hundred.
  for (;;) {
    webkit_web_view_set_zoom_level(view.View(), zoom.Level());
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(view.View()), zoom.Percent() / 100.0);
    if (!zoom.Dec()) break;
  }
  EXPECT_EQ(zoom.Percent(), 25);
}

TEST_F(TEngineTest, PreferencesDumpListsEverySettingAndTheSessionWithoutThePassword) {
  TTestView view;
  TProxyPreferences prefs;
  prefs.ProxyType = ProxyFixedServers;
  prefs.ProxyScheme = psSOCKS5;
  prefs.ProxyServer = "proxy.local";
  prefs.ProxyPort = 1080;
  // A distinctive value, so that finding it anywhere in the dump can only mean that the password
  // was written out.
  prefs.ProxyPassword = "TopSecret42";
  prefs.CustomHeaderName = "X-Test";
  prefs.CustomHeaderValue = "1";
  const std::string path = (FDir / "prefs.txt").string();
  std::optional<bool> result;
  SavePreferencesDump(view.View(), prefs, path, [&](bool ok) { result = ok; });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(*result);
  const std::string text = ReadFile(path);
  // Entries ending in a line break fix the value as well. Those ending in "= " only require the
  // setting to be listed, since its value may differ between systems.
  for (const char* line :
       {"[View settings]\n", "enable-javascript = true\n",
        "default-font-size = ", "[Web context]\n", "[Network session]\n", "is-ephemeral = true\n",
        "cookie accept policy = ", "[Proxy]\n", "proxy uri = socks5://proxy.local:1080\n",
        "ProxyPassword = (set)\n", "CustomHeaderName = X-Test\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("TopSecret42"), std::string::npos);
  // The bare prefix searched for above would also match an unknown policy, so that value is ruled
  // out separately.
  EXPECT_EQ(text.find("cookie accept policy = (unknown)"), std::string::npos);

  // Emptied so that the wait below is for the second answer. The folder "no" does not exist, which
  // makes the write fail.
  result.reset();
  SavePreferencesDump(view.View(), prefs, (FDir / "no" / "prefs.txt").string(),
                      [&](bool ok) { result = ok; });
  ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
}

TEST_F(TEngineTest, ResolveHostGivesAddressesOrTheRuntimesErrorCodes) {
  struct TCase {
    // Code 0 goes with addresses, -105 with a host name that does not resolve and -300 with a URL
    // that lacks a scheme or a host. The .invalid domain is reserved, so it has no real addresses.
    std::string Url;
    int Code;
    std::string Address;  // expected among the addresses
  } cases[] = {
      {"http://localhost/wechat/mdbadmin/index.html", 0, "127.0.0.1"},
      {"http://127.0.0.1:8080/", 0, "127.0.0.1"},
      {"http://[::1]/", 0, "::1"},
      {"http://no-such-host.invalid/", -105, ""},
      {"localhost", -300, ""},
      {"http:///nohost", -300, ""},
  };
  for (const auto& c : cases) {
    std::optional<std::pair<int, std::vector<std::string>>> result;
    ResolveHost(c.Url, [&](int code, std::vector<std::string> addresses) {
      result.emplace(code, std::move(addresses));
    });
    // The callback must come later from the main loop, even for literal addresses and malformed
    // URLs, so a caller can finish its own set-up after the call.
    EXPECT_FALSE(result.has_value()) << "answered inside the call: " << c.Url;
    ASSERT_TRUE(RunUntil([&] { return result.has_value(); })) << c.Url;
    EXPECT_EQ(result->first, c.Code) << c.Url;
    if (c.Code == 0) {
      // Searched for rather than compared with the whole list, because localhost may resolve to an
      // IPv6 address as well.
      EXPECT_NE(std::find(result->second.begin(), result->second.end(), c.Address),
                result->second.end())
          << c.Url;
    } else {
      EXPECT_TRUE(result->second.empty());
    }
  }
  // An empty URL is a case of its own: the callback is not called at all, not even with an error
  // code.
  bool called = false;
  ResolveHost("", [&](int, std::vector<std::string>) { called = true; });
  RunFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(called);
}

TEST_F(TEngineTest, ResponseHeadersOfTheMainResourceBecomeNameValueLines) {
  TLoopbackHttpServer server([](const std::string&) {
    // X-Eq has an equals sign inside its value, which must survive behind the one that separates
    // name and value. X-Empty has no value and must still give a line.
    return HttpResponse(kPage, "text/html; charset=utf-8", "X-Eq: k=v\r\nX-Empty:\r\n");
  });
  TTestView view;
  ASSERT_TRUE(view.Load(server.Url("/")));
  WebKitWebResource* main = webkit_web_view_get_main_resource(view.View());
  ASSERT_NE(main, nullptr);
  const HeaderLines lines = HeaderLinesOf(
      HeaderPairsOf(webkit_uri_response_get_http_headers(webkit_web_resource_get_response(main))));
  for (const char* line : {"X-Eq=k=v", "X-Empty=", "Content-Type=text/html; charset=utf-8"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
}

namespace {

// Downloads of one view through the handling under test, recording what the window
// would show.
struct TDownloadRecorder {
  explicit TDownloadRecorder(TTestView& view) {
    // The download events are registered once per process for the shared context, and the
    // callbacks find their recorder through this pointer. Each new recorder takes over the events,
    // so two of them cannot record side by side.
    static TDownloadRecorder* current = nullptr;
    static bool watching = false;
    current = this;
    OwnView = view.View();
    if (!watching) {
      watching = true;
      WatchDownloads(SharedContext(),
                     TDownloadEvents{[](WebKitWebView* v) { return v == current->OwnView; },
                                     [](std::shared_ptr<TPendingDownload> d, std::string name) {
                                       // Keeps the download waiting for its choice until the test
                                       // calls Continue or Cancel on it and lets go.
                                       current->Pending = std::move(d);
                                       current->Suggested = name;
                                       ++current->Asked;
                                     },
                                     [](const TDownloadItemState& s) {
                                       current->Last = s;
                                       // Not each state has a text to show; those without one
                                       // update Last but add nothing to Texts.
                                       if (auto text = DownloadStatusText(s))
                                         current->Texts.push_back(*text);
                                     }});
    }
  }
  // False until a first state has arrived, so waiting on it does not end before the download has
  // reported anything.
  bool Ended() const { return Last && !Last->InProgress; }

  WebKitWebView* OwnView = nullptr;
  std::shared_ptr<TPendingDownload> Pending;
  std::string Suggested;
  int Asked = 0;
  std::optional<TDownloadItemState> Last;
  std::vector<std::string> Texts;
};

// Repeats the letters a to w with a period of 23. A lost or doubled block of 4096 bytes shifts the
// pattern by two letters, so a comparison of contents notices it.
std::string Payload(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
  return body;
}

}  // namespace

TEST_F(TEngineTest, DownloadWaitsForTheChoiceAndOverwritesTheConfirmedTarget) {
  const std::string body = Payload(300000);
  TLoopbackHttpServer server([&](const std::string&) {
    return HttpResponse(body, "application/vnd.ms-excel",
                        "Content-Disposition: attachment; filename=\"report.XLS\"\r\n");
  });
  TTestView view;
  TDownloadRecorder rec(view);
  const std::filesystem::path target = FDir / "saved report.xls";
  { std::ofstream(target) << "old content"; }

  // An ordinary navigation: the attachment header makes the response a download, so there is no
  // page whose loading could be waited for.
  webkit_web_view_load_uri(view.View(), server.Url("/report").c_str());
  ASSERT_TRUE(RunUntil([&] { return rec.Pending != nullptr; }));
  // The name arrives with its case unchanged, while the filter chosen below for "XLS" is the one
  // for xls.
  EXPECT_EQ(rec.Suggested, "report.XLS");
  TFileDialog dialog;
  PrepareDownloadSave(dialog, rec.Suggested);
  EXPECT_EQ(dialog.Filter, "Excel文件(*.xls)|*.xls");
  // The operator takes a while to answer; the download waits.
  RunFor(std::chrono::milliseconds(300));
  // Still not ended after 300 ms, although the server has long been able to send everything:
  // without a chosen target the download must not finish.
  EXPECT_FALSE(rec.Ended());
  rec.Pending->Continue(target.string());
  rec.Pending.reset();
  ASSERT_TRUE(RunUntil([&] { return rec.Ended(); }));
  EXPECT_TRUE(rec.Last->Complete);
  EXPECT_EQ(ReadFile(target), body);
  ASSERT_FALSE(rec.Texts.empty());
  EXPECT_EQ(rec.Texts.back(), target.string() + " completed");
  // Each text before the last is progress: the target, " : " and something ending in a percent
  // sign. Writing i + 1 < size also avoids an unsigned underflow that size - 1 would risk on an
  // empty list.
  for (std::size_t i = 0; i + 1 < rec.Texts.size(); ++i) {
    const std::string& t = rec.Texts[i];
    EXPECT_EQ(t.rfind(target.string() + " : ", 0), 0u) << t;
    EXPECT_EQ(t.back(), '%') << t;
  }
}

TEST_F(TEngineTest, DownloadOfUnknownSizeCountsBytes) {
  const std::string body = Payload(200000);
  TLoopbackHttpServer server([&](const std::string&) {
    // There is no Content-Length, so the end of the body is marked only by the closed connection
    // and no percentage can be worked out.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n"
           "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
           body;
  });
  TTestView view;
  TDownloadRecorder rec(view);
  webkit_web_view_download_uri(view.View(), server.Url("/data").c_str());
  ASSERT_TRUE(RunUntil([&] { return rec.Pending != nullptr; }));
  const std::filesystem::path target = FDir / "data.bin";
  rec.Pending->Continue(target.string());
  rec.Pending.reset();
  ASSERT_TRUE(RunUntil([&] { return rec.Ended(); }));
  EXPECT_EQ(ReadFile(target), body);
  // At least one progress text and the final one, so front and back below are different entries.
  ASSERT_GE(rec.Texts.size(), 2u);
  EXPECT_EQ(rec.Texts.back(), target.string() + " completed");
  EXPECT_NE(rec.Texts.front().find(" bytes received"), std::string::npos) << rec.Texts.front();
}

TEST_F(TEngineTest, BrokenDownloadIsAFailureAndACancelledChoiceIsCanceled) {
  const std::string body = Payload(4000);
  // The requested path without its slash becomes the file name, so "/broken.xls" and "/second.xls"
  // get names of their own from one handler.
  TLoopbackHttpServer server([&](const std::string& path) {
    // Promises more than it sends, then closes.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 900000\r\n"
           "Connection: close\r\nContent-Disposition: attachment; filename=\"" +
           path.substr(1) + "\"\r\n\r\n" + body;
  });
  TTestView view;
  TDownloadRecorder rec(view);
  webkit_web_view_download_uri(view.View(), server.Url("/broken.xls").c_str());
  ASSERT_TRUE(RunUntil([&] { return rec.Pending != nullptr; }));
  const std::filesystem::path target = FDir / "broken.xls";
  rec.Pending->Continue(target.string());
  rec.Pending.reset();
  ASSERT_TRUE(RunUntil([&] { return rec.Ended(); }));
  // The server closes after 4000 of the 900000 bytes it announced. The early end must count as a
  // failure, and no text may claim completion.
  EXPECT_TRUE(rec.Last->Failed);
  EXPECT_FALSE(rec.Last->Complete);
  EXPECT_EQ(rec.Texts.back(), target.string() + " failed");
  for (const auto& t : rec.Texts) EXPECT_EQ(t.find("completed"), std::string::npos) << t;

  // The operator cancels the save dialog: nothing is written.
  rec.Last.reset();
  rec.Texts.clear();
  webkit_web_view_download_uri(view.View(), server.Url("/second.xls").c_str());
  // Depends on Pending having been reset after the first download; otherwise the wait would end at
  // once with the old one.
  ASSERT_TRUE(RunUntil([&] { return rec.Pending != nullptr; }));
  rec.Pending->Cancel();
  rec.Pending.reset();
  // Gives a file written by mistake time to appear before its absence is checked.
  RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(FDir / "second.xls"));
  for (const auto& t : rec.Texts) EXPECT_EQ(t.find("completed"), std::string::npos) << t;
}

namespace {

TProxyPreferences Fixed(TCefProxyScheme scheme, int port, std::string bypass = "") {
  TProxyPreferences p;
  p.ProxyType = ProxyFixedServers;
  p.ProxyScheme = scheme;
  p.ProxyServer = "127.0.0.1";
  p.ProxyPort = port;
  p.ProxyByPassList = std::move(bypass);
  return p;
}

// The session belongs to the shared context, so a proxy set here outlives the test that set it.
// That is why the tests below end by applying default preferences.
WebKitWebsiteDataManager* Session() {
  return webkit_web_context_get_website_data_manager(SharedContext());
}

}  // namespace

TEST_F(TEngineTest, FixedServersGoThroughTheProxyAndDirectGoesAround) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  THttpProxy http;
  TSocks5Proxy socks;
  TLoopbackProxy* const proxies[] = {&http, &socks};
  TTestView view;
  struct TStep {
    const char* What;
    TProxyPreferences Prefs;
    TLoopbackProxy* ExpectedProxy;  // null: no proxy may carry the load
    std::string Url = {};
  } steps[] = {
      {"http proxy", Fixed(psHTTP, http.Port()), &http},
      {"direct", TProxyPreferences{}, nullptr},
      {"socks5 proxy", Fixed(psSOCKS5, socks.Port()), &socks},
      {"bypassed", Fixed(psSOCKS5, socks.Port(), "localhost, 127.0.0.1"), nullptr},
      {"system (no proxy configured)",
       [] {
         // Expects no proxy in the system's own settings, as the step's name says; with one
         // configured the load could take another route.
         TProxyPreferences p;
         p.ProxyType = ProxySystem;
         return p;
       }(),
       nullptr},
  };
  // Each step loads a page of its own, so what the previous step's load still sends
  // (keep-alive, favicon, preconnect) is not taken for this step's.
  const auto checkCarriers = [&](const TStep& step) {
    // One comparison covers both directions: the expected proxy must have carried the URL and the
    // other must not. With a null ExpectedProxy neither may have carried it.
    for (TLoopbackProxy* proxy : proxies)
      EXPECT_EQ(proxy->Carried(step.Url), proxy == step.ExpectedProxy)
          << step.What << " via " << (proxy == &http ? "http" : "socks5")
          << " proxy, which carried:\n"
          << proxy->UrlList();
  };
  int n = 0;
  for (auto& step : steps) {
    // The order matters: apply, wait for the round trip, then load. A load started earlier could
    // be aborted by the change or still use the previous route.
    ASSERT_TRUE(ApplyProxyPreferences(Session(), step.Prefs)) << step.What;
    ASSERT_TRUE(AwaitNetworkRoundTrip(Session())) << step.What;
    const std::string path = "/page" + std::to_string(++n);
    step.Url = server.Url(path);
    ASSERT_TRUE(view.Load(step.Url)) << step.What;
    // The server's own record shows that the page was really fetched from it, whichever route the
    // request took.
    const auto paths = server.Paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << step.What;
    checkCarriers(step);
  }
  // Nor did any page reach a proxy it should have gone around later on.
  for (const auto& step : steps) checkCarriers(step);
  // Both proxies stop at the end of this test, so the shared session must not go on pointing at
  // their ports.
  ASSERT_TRUE(ApplyProxyPreferences(Session(), TProxyPreferences{}));
}

TEST_F(TEngineTest, ProxyCredentialsAreAnsweredOnlyForFixedServers) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  // The blank in the password checks that it reaches the proxy unaltered.
  THttpProxy proxy("op:pa ss");
  TTestView view;
  TProxyPreferences prefs = Fixed(psHTTP, proxy.Port());
  prefs.ProxyUsername = "op";
  prefs.ProxyPassword = "pa ss";
  // The handler gets the address of prefs, so the assignments further down change what it answers
  // without connecting it again.
  g_signal_connect(
      view.View(), "authenticate",
      G_CALLBACK(
          +[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) -> gboolean {
            // The return value tells WebKit whether the request was handled here; on FALSE its
            // default handling takes over.
            return AnswerProxyAuthentication(request, *static_cast<TProxyPreferences*>(data));
          }),
      &prefs);
  ASSERT_TRUE(ApplyProxyPreferences(Session(), prefs));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
  EXPECT_TRUE(view.Load(server.Url("/with-credentials")));
  EXPECT_GT(proxy.Authorized(), 0);
  EXPECT_TRUE(proxy.Carried(server.Url("/with-credentials")));

  // Wrong credentials are tried once, then the request is cancelled instead of looping.
  THttpProxy strict("op:other");
  prefs = Fixed(psHTTP, strict.Port());
  prefs.ProxyUsername = "op";
  prefs.ProxyPassword = "wrong";
  ASSERT_TRUE(ApplyProxyPreferences(Session(), prefs));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
  // The outcome of the load is not checked, since a refusal may still end in an error page. What
  // counts is that the server did not see the path.
  view.Load(server.Url("/wrong-credentials"));
  const auto paths = server.Paths();
  EXPECT_EQ(std::find(paths.begin(), paths.end(), "/wrong-credentials"), paths.end());
  EXPECT_EQ(strict.Authorized(), 0);
  // A small bound on connections, which answering the same refusal again and again would exceed.
  EXPECT_LE(strict.Connections(), 4);

  // With any other type a proxy's request for credentials is not answered.
  THttpProxy other("guest:guest");
  // Applied as fixed servers so that the load does go to this proxy. Only afterwards is the type
  // switched in the copy the handler reads, without applying it again.
  prefs = Fixed(psHTTP, other.Port());
  prefs.ProxyUsername = prefs.ProxyPassword = "guest";
  ASSERT_TRUE(ApplyProxyPreferences(Session(), prefs));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
  prefs.ProxyType = ProxySystem;           // what the handler sees
  view.Load(server.Url("/not-answered"));  // shows the proxy's refusal, if anything
  // The credentials in prefs are the ones this proxy accepts, so a count of zero shows that they
  // were not sent, rather than that they were wrong.
  EXPECT_EQ(other.Authorized(), 0);
  // A new copy of the list, since the one taken above predates this load.
  const auto after = server.Paths();
  EXPECT_EQ(std::find(after.begin(), after.end(), "/not-answered"), after.end());
  ASSERT_TRUE(ApplyProxyPreferences(Session(), TProxyPreferences{}));
}
