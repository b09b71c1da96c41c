// "PAC script" with a real WebKit view: scripts, pages and recording proxies served on
// 127.0.0.1 by the test, the script's answer followed host by host, changes during the run,
// failing scripts, tunnels, and connections of other accounts.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "../unit/AccountChild.h"
#include "GtkHarness.h"
#include "LogCapture.h"
#include "LoopbackNet.h"
#include "NetworkRoundTrip.h"
#include "ProxySettings.h"
#include "ScriptProxy.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// The page servers answer every path with this body. The tunnel test looks for "<p>page</p>" in
// the raw reply, so a changed text has to be changed there too.
const std::string kPage = "<!doctype html><html><body><p>page</p></body></html>";

// The data manager belongs to the one shared context, so a proxy applied through it holds for
// every view of the process until the next one is applied.
WebKitWebsiteDataManager* Session() {
  return webkit_web_context_get_website_data_manager(SharedContext());
}

TProxyPreferences Pac(const std::string& url) {
  TProxyPreferences p;
  p.ProxyType = ProxyPacScript;
  p.ProxyScriptURL = url;
  return p;
}

// The round trip comes second because a load started before the network process has taken the
// change may be cancelled by it. A failed ASSERT leaves only this helper: the test counts as
// failed, but its next line still runs.
void Apply(const TProxyPreferences& prefs) {
  ASSERT_TRUE(ApplyProxyPreferences(Session(), prefs));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
}

// Tells only that the request arrived, by whichever route, since a proxied page reaches the server
// as well. Tests that care about the route also ask the proxies with Carried().
bool Served(TLoopbackHttpServer& server, const std::string& path) {
  const auto paths = server.Paths();
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// What the desktop's proxy settings and their stores hold: the GSettings proxy schemas, when
// installed, and the files of the account's dconf and keyfile settings.
std::string DesktopProxyState() {
  std::string state;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  for (const char* id : {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                         "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
    // The lookup comes first because g_settings_new() ends the program when the schema is not
    // installed.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (!schema) continue;
    GSettings* settings = g_settings_new(id);
    gchar** keys = g_settings_schema_list_keys(schema);
    for (gchar** key = keys; *key; ++key) {
      GVariant* value = g_settings_get_value(settings, *key);
      gchar* text = g_variant_print(value, TRUE);
      state += std::string(id) + "." + *key + "=" + text + "\n";
      g_free(text);
      g_variant_unref(value);
    }
    g_strfreev(keys);
    g_object_unref(settings);
    g_settings_schema_unref(schema);
  }
  const std::filesystem::path config = g_get_user_config_dir();
  for (const char* store : {"dconf", "glib-2.0"}) {
    // The error_code forms keep a missing settings folder from throwing: the walk then ends at
    // once and adds no lines.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(config / store, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto time = std::filesystem::last_write_time(it->path(), ec);
      state += it->path().string() + " " + std::to_string(time.time_since_epoch().count()) + "\n";
    }
  }
  // "(unset)" keeps a variable that is missing apart from one that is set to an empty text.
  for (const char* name :
       {"http_proxy", "https_proxy", "no_proxy", "GIO_USE_PROXY_RESOLVER", "GSETTINGS_BACKEND"})
    state += std::string(name) + "=" + (g_getenv(name) ? g_getenv(name) : "(unset)") + "\n";
  return state;
}

// Fixture for the tests that load pages in a view. The web context outlives each test, so TearDown
// puts Direct back; otherwise the next test would start with a proxy script whose server is gone.
class TScriptProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnsureGtk()) GTEST_SKIP() << "no display";
    TLogCapture::Install();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after SetUp has skipped the test, hence the check for a
    // context.
    if (SharedContext()) ApplyProxyPreferences(Session(), TProxyPreferences{});
  }
};

}  // namespace

// Three settings follow one another in the same view: a script choosing by host, a script sending
// everything to SOCKS5, then Direct. Each load has a path of its own, so a record left by an
// earlier phase cannot satisfy a later check.
TEST_F(TScriptProxyTest, TheScriptRoutesEachHostAndChangesTakeEffectOnTheNextLoad) {
  const std::string desktopBefore = DesktopProxyState();
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TLoopbackHttpServer scripts;
  THttpProxy http;
  TSocks5Proxy socks;
  // The first item cannot connect: the request falls back to the second.
  scripts.Serve("/by-host.pac",
                "function FindProxyForURL(url, host) {\n"
                "  if (host == '127.0.0.1') return 'PROXY 127.0.0.1:" +
                    std::to_string(UnusedLoopbackPort()) +
                    "; PROXY 127.0.0.1:" + std::to_string(http.Port()) +
                    "';\n"
                    "  return 'DIRECT';\n}\n");
  // There is no DIRECT item here, so a page that loads under this script did not get there by a
  // fallback the script offered.
  scripts.Serve("/socks.pac", "function FindProxyForURL(url, host) { return 'SOCKS5 127.0.0.1:" +
                                  std::to_string(socks.Port()) + "'; }");
  const std::string local = "http://localhost:" + std::to_string(server.Port());
  TTestView view;

  Apply(Pac(scripts.Url("/by-host.pac")));
  ASSERT_TRUE(view.Load(server.Url("/one")));
  ASSERT_TRUE(view.Load(local + "/two"));
  EXPECT_TRUE(http.Carried(server.Url("/one"))) << http.UrlList();
  EXPECT_TRUE(Served(server, "/two"));
  // Looks at all recorded URLs, not just "/two", so a side request such as a favicon sent the
  // wrong way is noticed as well.
  for (const std::string& url : http.Urls())
    EXPECT_EQ(url.find("localhost"), std::string::npos) << "went through the proxy: " << url;
  EXPECT_TRUE(socks.Urls().empty()) << socks.UrlList();

  // Another script during the run: the next load follows it.
  Apply(Pac(scripts.Url("/socks.pac")));
  // localhost went direct under the first script, so finding this URL at the SOCKS5 proxy shows
  // that the new script decided.
  ASSERT_TRUE(view.Load(local + "/three"));
  EXPECT_TRUE(socks.Carried(local + "/three")) << socks.UrlList();
  EXPECT_FALSE(http.Carried(local + "/three"));

  // Back to Direct: no proxy sees anything.
  Apply(TProxyPreferences{});
  ASSERT_TRUE(view.Load(server.Url("/four")));
  EXPECT_TRUE(Served(server, "/four"));
  EXPECT_FALSE(http.Carried(server.Url("/four")));
  EXPECT_FALSE(socks.Carried(server.Url("/four")));

  // Compared as one text: a changed key, a touched settings file or a changed variable is enough
  // to fail, and the message shows both states.
  EXPECT_EQ(DesktopProxyState(), desktopBefore);
}

// Each case applies one bad script, loads two pages and then expects a single log line for both.
// The page loads must succeed although the script gives no route.
TEST_F(TScriptProxyTest, AScriptThatFailsLeavesPagesDirectWithOneLogLine) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TLoopbackHttpServer scripts;
  THttpProxy http;
  scripts.Serve("/throws.pac", "function FindProxyForURL(url, host) { throw new Error(host); }");
  // Never returns, so the pages of this case load only if the evaluation is cut off.
  scripts.Serve("/loops.pac", "function FindProxyForURL(url, host) { for (;;) {} }");
  scripts.Serve("/garbage.pac", "function FindProxyForURL(url, host) { return 'no such'; }");
  const struct {
    const char* What;
    std::string Url;
    const char* Reported;
  } cases[] = {
      {"unreachable", "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/proxy.pac",
       "could not be reached"},
      {"missing", scripts.Url("/missing.pac"), "HTTP status 404"},
      {"throws", scripts.Url("/throws.pac"), "threw an exception"},
      {"loops", scripts.Url("/loops.pac"), "ran too long"},
      {"garbage", scripts.Url("/garbage.pac"), "no usable route"},
  };
  TTestView view;
  // Counts on across the cases, giving "/page1" to "/page10" for five cases of two loads, so
  // Served() cannot be answered by an earlier load.
  int n = 0;
  for (const auto& c : cases) {
    // Taken before the script is applied, so a line logged while applying it counts for this case
    // and those of earlier cases do not.
    const std::size_t from = TLogCapture::Count();
    Apply(Pac(c.Url));
    for (int i = 0; i < 2; ++i) {
      const std::string path = "/page" + std::to_string(++n);
      EXPECT_TRUE(view.Load(server.Url(path))) << c.What;
      EXPECT_TRUE(Served(server, path)) << c.What;
    }
    std::vector<std::string> lines;
    for (const std::string& line : TLogCapture::LinesFrom(from))
      if (line.find("proxy script from") != std::string::npos) lines.push_back(line);
    // ASSERT rather than EXPECT, because lines[0] is read next and would not exist in an empty
    // list.
    ASSERT_EQ(lines.size(), 1u) << c.What;
    EXPECT_NE(lines[0].find(c.Reported), std::string::npos) << lines[0];
    // The line names the script's origin, followed by a blank; the check below makes sure that the
    // script's file name stays out of the log.
    EXPECT_NE(lines[0].find("from " + ScriptOrigin(c.Url) + " "), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(".pac"), std::string::npos) << lines[0];
  }
  // No script of the table names this proxy, so any URL here would mean a route taken from
  // somewhere else.
  EXPECT_TRUE(http.Urls().empty()) << http.UrlList();
}

// The preferences hold exactly the credentials the proxy wants, and the view has a handler that
// could answer with them. They must still not reach a proxy that was chosen by the script.
TEST_F(TScriptProxyTest, AProxyNamedByTheScriptGetsNoCredentials) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TLoopbackHttpServer scripts;
  THttpProxy strict("op:secret");
  scripts.Serve("/strict.pac", "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" +
                                   std::to_string(strict.Port()) + "'; }");
  // The signal handler below keeps a pointer to this object. It is declared before the view, so it
  // is destroyed after it.
  TProxyPreferences prefs = Pac(scripts.Url("/strict.pac"));
  prefs.ProxyUsername = "op";
  prefs.ProxyPassword = "secret";
  TTestView view;
  // The view answers as the browser component does.
  g_signal_connect(
      view.View(), "authenticate",
      G_CALLBACK(
          +[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) -> gboolean {
            return AnswerProxyAuthentication(request, *static_cast<TProxyPreferences*>(data));
          }),
      &prefs);
  Apply(prefs);
  // The result is left unchecked: what counts is what the proxy and the page server saw.
  view.Load(server.Url("/guarded"));
  // Without this check the next one would also pass if the proxy had never been contacted.
  EXPECT_GT(strict.Connections(), 0);
  EXPECT_EQ(strict.Authorized(), 0);
  EXPECT_FALSE(Served(server, "/guarded"));
}

namespace {

// A raw client of a proxy: sends text, reads until the other end closes.
std::string Exchange(int port, const std::string& text, const std::string& thenText = "") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{10, 0};
  // A peer that keeps the connection open ends the read after 10 silent seconds, and the text
  // received so far is returned.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string answer;
  // A failed connect or an incomplete send leaves the answer empty. MSG_NOSIGNAL turns a write to
  // a closed peer into an error instead of a signal that would end the test program.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    char buffer[4096];
    bool sentMore = thenText.empty();
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(got));
      // The tunnel is open: the request through it follows.
      if (!sentMore && answer.find("\r\n\r\n") != std::string::npos) {
        sentMore = true;
        send(fd, thenText.data(), thenText.size(), MSG_NOSIGNAL);
      }
    }
  }
  close(fd);
  return answer;
}

// `target` is an absolute URL for a plain proxy request and a bare path inside a tunnel.
// Exchange() reads until the other end closes, so the tunnelled request asks for "close".
std::string Get(const std::string& target, const std::string& host,
                const char* connection = "keep-alive") {
  return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: " + connection +
         "\r\n\r\n";
}

// A SOCKS4 server that answers the request itself: it grants a connection to 127.0.0.1 at
// `port` only, then serves one page.
class TSocks4Stub : public TLoopbackServer {
 public:
  // This FPort is the port the stub grants and is separate from the base class's private member of
  // the same name; Port() still returns the port listened on. Start() runs in the body, when the
  // members used by Handle() exist.
  explicit TSocks4Stub(int port) : FPort(port) { Start(); }
  // Waits for the connection threads before FGranted and the overridden Handle() go away.
  ~TSocks4Stub() override { Stop(); }
  int Granted() const { return FGranted; }

 private:
  void Handle(int fd) override {
    unsigned char request[9];
    std::size_t got = 0;
    // recv() may deliver the nine bytes in pieces; a client that closes early gets no reply.
    while (got < sizeof request) {
      const ssize_t n = recv(fd, request + got, sizeof request - got, 0);
      if (n <= 0) return;
      got += static_cast<std::size_t>(n);
    }
    // Version 4, command 1 (connect), the port with its high byte first, the address and the end
    // of an empty user name. Port 40000, for example, arrives as 156 and 64, since 156 * 256 + 64
    // = 40000.
    const bool ok = request[0] == 4 && request[1] == 1 && request[2] == (FPort >> 8) &&
                    request[3] == (FPort & 0xff) && request[4] == 127 && request[5] == 0 &&
                    request[6] == 0 && request[7] == 1 && request[8] == 0;
    // 0x5a grants and 0x5b refuses; the six bytes not listed are zero.
    const unsigned char reply[8] = {0, static_cast<unsigned char>(ok ? 0x5a : 0x5b)};
    send(fd, reply, sizeof reply, MSG_NOSIGNAL);
    if (!ok) return;
    ++FGranted;
    std::string head;
    char buffer[4096];
    for (ssize_t n; head.find("\r\n\r\n") == std::string::npos &&
                    (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
      head.append(buffer, static_cast<std::size_t>(n));
    // The body is nine characters long, matching Content-Length, and differs from kPage, so a test
    // can tell the stub's answer from the page server's.
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nsocks4 ok";
    send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  }
  const int FPort;
  std::atomic<int> FGranted{0};
};

}  // namespace

// Talks to the script proxy over plain sockets, without a view. UseScript() changes the script
// while the proxy keeps its port, and each Exchange() opens a new connection.
TEST(ScriptProxyWire, TunnelsAndRequestsGoTheScriptsWayForThisAccountOnly) {
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse(kPage); });
  TLoopbackHttpServer scripts;
  THttpProxy http;
  const std::string authority = "127.0.0.1:" + std::to_string(server.Port());
  // Tunnels through the HTTP proxy, plain requests directly.
  scripts.Serve("/wire.pac",
                "function FindProxyForURL(url, host) {\n"
                "  return url.indexOf('https:') == 0 ? 'PROXY 127.0.0.1:" +
                    std::to_string(http.Port()) + "' : 'DIRECT'; }");
  TScriptProxy proxy(nullptr);
  ASSERT_GT(proxy.Port(), 0);
  proxy.UseScript(scripts.Url("/wire.pac"));

  // The answer holds two replies in a row: the one to CONNECT, then the page fetched through the
  // tunnel.
  const std::string tunnel = Exchange(
      proxy.Port(), "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n",
      Get("/tunnelled", authority, "close"));
  EXPECT_EQ(tunnel.rfind("HTTP/1.1 200", 0), 0u) << tunnel;
  EXPECT_NE(tunnel.find("<p>page</p>"), std::string::npos) << tunnel;
  EXPECT_TRUE(http.Carried(server.Url("/tunnelled"))) << http.UrlList();

  // A plain request ends with its answer, so the next one is routed afresh.
  const std::string plain = Exchange(proxy.Port(), Get(server.Url("/plain"), authority));
  EXPECT_EQ(plain.rfind("HTTP/1.1 200", 0), 0u) << plain;
  EXPECT_NE(plain.find("Connection: close\r\n"), std::string::npos) << plain;
  EXPECT_TRUE(Served(server, "/plain"));
  EXPECT_FALSE(http.Carried(server.Url("/plain")));

  EXPECT_EQ(Exchange(proxy.Port(), "nonsense\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);

  // A script that names this very proxy: that item is passed over.
  scripts.Serve("/self.pac", "function FindProxyForURL(url, host) { return 'PROXY localhost:" +
                                 std::to_string(proxy.Port()) + "; DIRECT'; }");
  // The script gives the proxy's address as "localhost", so it has to be recognised under that
  // name too; the page then arrives by DIRECT.
  proxy.UseScript(scripts.Url("/self.pac"));
  const std::string self = Exchange(proxy.Port(), Get(server.Url("/self"), authority));
  EXPECT_EQ(self.rfind("HTTP/1.1 200", 0), 0u) << self;
  EXPECT_TRUE(Served(server, "/self"));

  // "SOCKS" is SOCKS4, here after a server that refuses the connection.
  TSocks4Stub socks4(server.Port());
  scripts.Serve("/socks4.pac", "function FindProxyForURL(url, host) { return 'SOCKS 127.0.0.1:" +
                                   std::to_string(UnusedLoopbackPort()) +
                                   "; SOCKS 127.0.0.1:" + std::to_string(socks4.Port()) + "'; }");
  proxy.UseScript(scripts.Url("/socks4.pac"));
  const std::string viaSocks4 = Exchange(proxy.Port(), Get(server.Url("/socks4"), authority));
  EXPECT_NE(viaSocks4.find("socks4 ok"), std::string::npos) << viaSocks4;
  EXPECT_EQ(socks4.Granted(), 1);
  // The stub answers by itself, so a request seen here would have gone around it.
  EXPECT_FALSE(Served(server, "/socks4"));

  if (geteuid() != 0) return;  // another account needs root to act as it
  const std::string outsider = RunAs({65534, 65534, {}}, [&] {
    return Exchange(proxy.Port(), Get(server.Url("/outsider"), authority));
  });
  // The other account gets no byte at all, not even an error reply.
  EXPECT_EQ(outsider, "");
  EXPECT_FALSE(Served(server, "/outsider"));
}
