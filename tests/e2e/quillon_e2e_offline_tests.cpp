// Outages of the service end to end: the real window and view, the service on 127.0.0.1
// going down and coming back. The view never stays blank: it shows the program's own page,
// the address loads by itself once the service answers, a form is never sent again by itself,
// and the page bridge stays closed to the program's page. The program is started once (with
// the service down); every case but the first starts from the start page, so each runs alone
// as well as after the others.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "GObjectRef.h"
#include "LogCapture.h"
#include "ProgramFixture.h"
#include "WindowParts.h"
#include "WindowSystem.h"

namespace quillon::test {
namespace {

// The preconnect leaves an idle connection in the engine's pool, as the service's pages may.
const char* kStartPage =
    "<!doctype html><html><head><title>Start</title><link rel=preconnect href=/></head>"
    "<body>Start</body></html>";
const char* kSecondPage =
    "<!doctype html><html><head><title>Second</title></head><body>Second</body></html>";
const char* kFormPage = R"(<!doctype html><html><head><title>Pay</title></head>
<body><form method="post"><input name="amount" value="12.50"></form></body></html>)";

// Paths the service takes in and closes without an answer (a service that falls over).
constexpr const char* kDroppedPath = "/dropped-pay.html";

class TOfflineTest : public TProgramFixture {
 public:
  static void SetUpTestSuite() {
    // The texts checked are the source texts.
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C.UTF-8");
    TLogCapture::Install();
    ASSERT_TRUE(InitWindowSystem());
    SetApplicationTitle("Vellumo");
    Server = std::make_unique<TLoopbackHttpServer>([](const std::string& target) {
      return target.rfind(kDroppedPath, 0) == 0 ? std::string() : HttpResponse("?");
    });
    Server->Serve(kStartPath, kStartPage);
    Server->Serve("/second.html", kSecondPage);
    Server->Serve("/form.html", kFormPage);
    CreateProgramIn([](const std::filesystem::path& folder) {
      // The response timeout of the deployment, as the last [Service] key.
      const auto deployment = folder / "Deployment.ini";
      std::stringstream text;
      text << std::ifstream(deployment).rdbuf();
      std::string ini = text.str();
      ini.replace(ini.find("[Security]"), 0, "ResponseTimeout=20\n");
      std::ofstream(deployment) << ini;
    });
    ASSERT_TRUE(Runtime->StartMainProcess());
    // The service is down when the terminal starts.
    Server->StopListening();
    Window->show();
  }

  // The cases run in order: one that fails while the service is down leaves it listening for
  // the next.
  void TearDown() override { Server->Listen(); }

  static TChromium& Chromium() { return Parts(*Window).Chromium1; }
  static std::string Panel1() { return Parts(*Window).StatusBar1->PanelText(1); }
  static std::string AddressBox() { return Parts(*Window).URLCbx->get_entry()->get_text(); }
  static bool Loaded(const std::string& url) {
    return Chromium().Initialized() && !Chromium().OwnPageShown() &&
           Chromium().CommittedURL(View()) == url && !webkit_web_view_is_loading(View());
  }
  static std::optional<std::string> Script(const std::string& script) {
    return RunScript(View(), script);
  }
  // The program's page with this title is on show and finished loading.
  static bool OwnPage(const std::string& title) {
    return Chromium().Initialized() && Chromium().OwnPageShown() &&
           !webkit_web_view_is_loading(View()) &&
           Script("document.title") == std::optional<std::string>(title);
  }
  // A page of the program's own asked for after the one numbered shown is on show, finished
  // loading, and the latest asked for.
  static bool NewOwnPage(unsigned shown) {
    return Chromium().Initialized() && Chromium().OwnPageNumber() > shown &&
           Chromium().OwnPageNumber() == Chromium().OwnPagesAsked() &&
           !webkit_web_view_is_loading(View());
  }
  // The start page is on show with the service listening, whichever case ran before (none when
  // run alone, with the service down since the start): reached once the program's own first
  // load is over (the view may not even be there yet), so that it replaces nothing of the case.
  static bool FromTheStartPage() {
    Server->Listen();
    const std::string start = StartPageUrl(*Server);
    if (!RunUntil([] {
          return Chromium().Initialized() && !Chromium().DocumentURL().empty() &&
                 !webkit_web_view_is_loading(View());
        }))
      return false;
    if (!Loaded(start)) Chromium().LoadURL(start);
    return RunUntil([&] { return Loaded(start); });
  }
  static void PressRetry() {
    ASSERT_EQ(Script("document.getElementById('retry').click(); 'pressed'"),
              std::optional<std::string>("pressed"));
  }
};

// Where pictures of the view go: $QUILLON_TEST_OUTPUT, else the build's Testing folder.
std::filesystem::path OutputFolder() {
  const char* named = std::getenv("QUILLON_TEST_OUTPUT");
  std::filesystem::path folder = named && *named ? named : QUILLON_TEST_OUTPUT_DEFAULT;
  std::filesystem::create_directories(folder);
  return folder;
}

// How many different colours a picture holds (a blank view has one).
std::size_t Colours(const std::filesystem::path& file) {
  GError* raw = nullptr;
  auto picture = GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new_from_file(file.c_str(), &raw));
  GErrorPtr error(raw);
  if (!picture) return 0;
  std::set<std::uint32_t> colours;
  const int channels = gdk_pixbuf_get_n_channels(picture.get());
  const int stride = gdk_pixbuf_get_rowstride(picture.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(picture.get());
  for (int y = 0; y < gdk_pixbuf_get_height(picture.get()); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(picture.get()); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
    }
  return colours.size();
}

// A picture of the view as it shows now, saved as name in the output folder.
std::size_t SnapshotColours(TChromium& chromium, const std::string& name) {
  const auto file = OutputFolder() / name;
  std::optional<bool> taken;
  chromium.TakeSnapshot(file.string(), [&](bool ok, std::string) { taken = ok; });
  if (!RunUntil([&] { return taken.has_value(); }) || !*taken) return 0;
  std::cout << "view snapshot: " << file.string() << std::endl;
  return Colours(file);
}

// A throw-away self-signed certificate and its key, for a service nobody should trust.
const char* kUntrustedPem = R"(-----BEGIN CERTIFICATE-----
MIIBfjCCASWgAwIBAgIUNJzqVWe9ytk3VFMb1ZSUQd+gf/MwCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxNDE0MDgzOVoYDzIxMjYxMTIw
MTQwODM5WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAASwQqt8saan5S20M5JYHC/b515Vyli6GJQpB/3krwBE+LxfTd74dxFC
y6N8PkOaGX41KcvQe67Z5NvnrotnXafMo1MwUTAdBgNVHQ4EFgQUtKbQLcgJ2EGD
8mlXiul5wkvNUCMwHwYDVR0jBBgwFoAUtKbQLcgJ2EGD8mlXiul5wkvNUCMwDwYD
VR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNHADBEAiB3zL/hUURXYHcqH51zf0lL
czZDHDZzR5mYfM1VQZmr7wIgBzu+IfoEH+gwhRZPJHFdvkB8I5A1nRP13kwnkQr1
xFQ=
-----END CERTIFICATE-----
-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgFxyL0aZ2Yvu3GXDk
H1S2nabJ3qcDJo/0H4P6PCR+9oChRANCAASwQqt8saan5S20M5JYHC/b515Vyli6
GJQpB/3krwBE+LxfTd74dxFCy6N8PkOaGX41KcvQe67Z5NvnrotnXafM
-----END PRIVATE KEY-----
)";

// A service on 127.0.0.1 that answers only with a TLS handshake under kUntrustedPem.
class TUntrustedTlsServer {
 public:
  TUntrustedTlsServer() : FStop(GRef<GCancellable>::Adopt(g_cancellable_new())) {
    GError* raw = nullptr;
    FCertificate =
        GRef<GTlsCertificate>::Adopt(g_tls_certificate_new_from_pem(kUntrustedPem, -1, &raw));
    GErrorPtr error(raw);
    if (!FCertificate) throw std::runtime_error(error ? error->message : "no certificate");
    FListener = GRef<GSocketListener>::Adopt(g_socket_listener_new());
    auto loopback = GRef<GInetAddress>::Adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    auto address = GRef<GSocketAddress>::Adopt(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* bound = nullptr;
    if (!g_socket_listener_add_address(FListener.get(), address.get(), G_SOCKET_TYPE_STREAM,
                                       G_SOCKET_PROTOCOL_TCP, nullptr, &bound, nullptr))
      throw std::runtime_error("cannot listen on 127.0.0.1");
    FPort = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    FThread = std::thread([this] { Serve(); });
  }
  ~TUntrustedTlsServer() {
    g_cancellable_cancel(FStop.get());
    FThread.join();
  }
  TUntrustedTlsServer(const TUntrustedTlsServer&) = delete;
  TUntrustedTlsServer& operator=(const TUntrustedTlsServer&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(FPort) + "/"; }
  int Connections() const { return FConnections; }

 private:
  void Serve() {
    for (;;) {
      auto connection = GRef<GSocketConnection>::Adopt(
          g_socket_listener_accept(FListener.get(), nullptr, FStop.get(), nullptr));
      if (!connection) return;
      ++FConnections;
      auto tls = GRef<GIOStream>::Adopt(
          g_tls_server_connection_new(G_IO_STREAM(connection.get()), FCertificate.get(), nullptr));
      if (tls) g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), FStop.get(), nullptr);
    }
  }

  GRef<GCancellable> FStop;
  GRef<GTlsCertificate> FCertificate;
  GRef<GSocketListener> FListener;
  int FPort = 0;
  std::atomic<int> FConnections{0};
  std::thread FThread;
};

TEST_F(TOfflineTest, DownAtStartTheOfflinePageShowsAndTheStartPageLoadsByItselfOnceItAnswers) {
  const std::string start = StartPageUrl(*Server);
  ASSERT_TRUE(RunUntil([] { return OwnPage("The service cannot be reached"); }));
  EXPECT_EQ(Script("document.getElementById('address').textContent"),
            std::optional<std::string>(start));
  EXPECT_NE(Script("document.getElementById('reason').textContent")->find("refused"),
            std::string::npos);
  EXPECT_EQ(AddressBox(), start) << "the operator sees what could not be reached";
  ASSERT_TRUE(RunUntil([&] {
    return Panel1().rfind("Cannot reach " + start + ". Next try in ", 0) == 0;
  })) << Panel1();
  // Drawn, not blank: the page's background, card, text and button.
  std::size_t colours = 0;
  ASSERT_TRUE(RunUntil([&] {
    colours = OwnPage("The service cannot be reached") ? SnapshotColours(Chromium(), "offline.bmp")
                                                       : colours;
    return colours > 8;
  })) << colours
      << " colours";

  // Tries go on by themselves; once the service listens again the start page comes, with no
  // input at all.
  RunFor(std::chrono::seconds(3));
  Server->Listen();
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  EXPECT_EQ(Server->Hits(kStartPath), 1);
  EXPECT_EQ(Panel1(), "The service answers again.");
}

TEST_F(TOfflineTest, TheServiceDroppingWhileRunningIsBridgedAndTheBridgeStaysClosedToThePage) {
  ASSERT_TRUE(FromTheStartPage());
  const std::string second = Server->Url("/second.html");
  Server->StopListening();
  // The operator follows a link of the page.
  ASSERT_TRUE(Script("location.href = '/second.html'; 'followed'"));
  ASSERT_TRUE(RunUntil([] { return OwnPage("The service cannot be reached"); }));
  EXPECT_EQ(Script("document.getElementById('address').textContent"),
            std::optional<std::string>(second));

  // Not the service's origin: the extension refuses calls and the window does not take the
  // page for one of the service's.
  EXPECT_EQ(Script("self.origin"), std::optional<std::string>("null"));
  EXPECT_EQ(Chromium().CommittedURL(View()), "about:blank");
  const auto accepted = Terminal->BridgeCounts().Accepted;
  const std::size_t logged = TLogCapture::Count();
  ASSERT_EQ(Script("myextension.delphicallback(2003, '12.5'); 'called'"),
            std::optional<std::string>("called"));
  const auto refused = [&] {
    for (const auto& line : TLogCapture::LinesFrom(logged))
      if (line.find("Page bridge: a call from") != std::string::npos &&
          line.find("was refused") != std::string::npos)
        return true;
    return false;
  };
  ASSERT_TRUE(RunUntil(refused));
  EXPECT_EQ(Terminal->BridgeCounts().Accepted, accepted);

  Server->Listen();
  ASSERT_TRUE(RunUntil([&] { return Loaded(second); }));
  EXPECT_EQ(Server->Hits("/second.html"), 1);
}

TEST_F(TOfflineTest, AFailedFormIsNeverSentAgainByItselfAndRetryOpensThePageBeforeIt) {
  ASSERT_TRUE(FromTheStartPage());
  const std::string form = Server->Url("/form.html");
  struct TCase {
    const char* Name;
    bool ServiceUp;  // the form reaches a service that falls over, or nothing listens
    int PostsArrived;
  };
  for (const TCase& c : {TCase{"service falls over", true, 1}, TCase{"service down", false, 0}}) {
    SCOPED_TRACE(c.Name);
    Chromium().LoadURL(form);
    ASSERT_TRUE(RunUntil([&] { return Loaded(form); }));
    const int formGets = Server->Hits("/form.html");
    const int posts = Posts(kDroppedPath);
    if (!c.ServiceUp) Server->StopListening();
    ASSERT_TRUE(Script(std::string("document.forms[0].action = '") + kDroppedPath +
                       "'; document.forms[0].submit(); 'sent'"));
    ASSERT_TRUE(RunUntil([] { return OwnPage("The form could not be sent"); }));
    EXPECT_EQ(Script("document.getElementById('countdown') === null"),
              std::optional<std::string>("true"));
    Server->Listen();
    // Longer than the first pauses: nothing is loaded, let alone sent, without the operator.
    RunFor(std::chrono::seconds(7));
    EXPECT_TRUE(OwnPage("The form could not be sent"));
    EXPECT_EQ(Posts(kDroppedPath), posts + c.PostsArrived);
    EXPECT_EQ(Server->Hits("/form.html"), formGets);

    PressRetry();
    ASSERT_TRUE(RunUntil([&] { return Loaded(form); }));
    EXPECT_EQ(Server->Hits("/form.html"), formGets + 1);
    EXPECT_EQ(Posts(kDroppedPath), posts + c.PostsArrived) << "Retry fetched the form page only";
  }
}

TEST_F(TOfflineTest, ACertificateNotAcceptedIsShownAndTriedAgainOnlyWithRetry) {
  ASSERT_TRUE(FromTheStartPage());
  TUntrustedTlsServer service;
  Chromium().LoadURL(service.Url());
  ASSERT_TRUE(RunUntil([] { return OwnPage("The connection is not safe"); }));
  EXPECT_NE(Script("document.getElementById('reason').textContent")->find("certificate"),
            std::string::npos);
  EXPECT_EQ(Script("document.getElementById('countdown') === null"),
            std::optional<std::string>("true"));
  EXPECT_EQ(Panel1(), "The connection to " + service.Url() +
                          " is not safe; it is not tried again by itself.");
  const int connections = service.Connections();
  RunFor(std::chrono::seconds(5));
  EXPECT_EQ(service.Connections(), connections) << "tried again by itself";

  // Retry tries again each time it is pressed, and a new page of the program's own, which it
  // knows again, says the same each time.
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    const int before = service.Connections();
    const unsigned shown = Chromium().OwnPageNumber();
    PressRetry();
    ASSERT_TRUE(RunUntil([&] { return NewOwnPage(shown); }));
    EXPECT_GT(service.Connections(), before);
    EXPECT_EQ(Script("document.title"), std::optional<std::string>("The connection is not safe"));
    EXPECT_EQ(Script("document.getElementById('countdown') === null"),
              std::optional<std::string>("true"));
  }
  const int pressed = service.Connections();
  RunFor(std::chrono::seconds(3));
  EXPECT_EQ(service.Connections(), pressed) << "tried again by itself after Retry";
  for (const auto& message : TLogCapture::Messages())
    EXPECT_EQ(message.find(service.Url() + " loaded"), std::string::npos) << message;
}

TEST_F(TOfflineTest, APageThatKeepsStoppingIsReplacedByTheStoppedPageWhoseRetryLoadsItAgain) {
  ASSERT_TRUE(FromTheStartPage());
  const std::string start = StartPageUrl(*Server);
  Chromium().LoadURL(start);
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  // Two crashes within a minute are reloaded; the third is not.
  for (int crash = 0; crash < 2; ++crash) {
    const int hits = Server->Hits(kStartPath);
    for (int pid : DescendantProcesses("WebKitWebProces")) kill(pid, SIGKILL);
    ASSERT_TRUE(RunUntil([&] { return Server->Hits(kStartPath) == hits + 1 && Loaded(start); }))
        << "crash " << crash;
  }
  const int hits = Server->Hits(kStartPath);
  for (int pid : DescendantProcesses("WebKitWebProces")) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([] { return OwnPage("The page stopped working"); }));
  EXPECT_EQ(Server->Hits(kStartPath), hits);
  EXPECT_NE(Panel1().find("Press Retry now"), std::string::npos) << Panel1();
  EXPECT_GT(SnapshotColours(Chromium(), "stopped.bmp"), 8u);
  // The stopped page's own web process stopping brings it back, never a blank view.
  for (int crash = 0; crash < 3; ++crash) {
    for (int pid : DescendantProcesses("WebKitWebProces")) kill(pid, SIGKILL);
    ASSERT_TRUE(RunUntil([] {
      return !DescendantProcesses("WebKitWebProces").empty() && OwnPage("The page stopped working");
    })) << "crash of the stopped page "
        << crash;
  }
  EXPECT_EQ(Server->Hits(kStartPath), hits);

  PressRetry();
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  EXPECT_EQ(Server->Hits(kStartPath), hits + 1);
}

// The offline page's own web process stopping brings it back, each time a new page of the
// program's own with its countdown, and the tries go on: the start page comes by itself once
// the service answers.
TEST_F(TOfflineTest, TheOfflinePageComesBackWhenItsWebProcessStopsAndItsTriesGoOn) {
  ASSERT_TRUE(FromTheStartPage());
  const std::string start = StartPageUrl(*Server);
  Server->StopListening();
  Chromium().LoadURL(start);
  ASSERT_TRUE(RunUntil([] { return OwnPage("The service cannot be reached"); }));
  for (int crash = 0; crash < 3; ++crash) {
    SCOPED_TRACE("crash " + std::to_string(crash));
    const unsigned shown = Chromium().OwnPageNumber();
    const auto processes = DescendantProcesses("WebKitWebProces");
    ASSERT_FALSE(processes.empty());
    for (int pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(
        RunUntil([&] { return NewOwnPage(shown) && OwnPage("The service cannot be reached"); }));
    EXPECT_EQ(Script("document.getElementById('address').textContent"),
              std::optional<std::string>(start));
    EXPECT_EQ(Script("document.getElementById('countdown') !== null"),
              std::optional<std::string>("true"));
  }
  const int hits = Server->Hits(kStartPath);
  Server->Listen();
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  EXPECT_EQ(Server->Hits(kStartPath), hits + 1);
}

// The operator loads another address while the service is down: a try that falls due before
// that page has come does not replace it.
TEST_F(TOfflineTest, AnAutomaticTryNeverReplacesALoadTheOperatorStarted) {
  ASSERT_TRUE(FromTheStartPage());
  const std::string start = StartPageUrl(*Server);
  Server->StopListening();
  Chromium().LoadURL(start);
  ASSERT_TRUE(RunUntil([] { return OwnPage("The service cannot be reached"); }));
  const std::string counting = "Cannot reach " + start + ". Next try in ";
  ASSERT_TRUE(RunUntil([&] { return Panel1().rfind(counting, 0) == 0; })) << Panel1();
  const int seconds = std::atoi(Panel1().c_str() + counting.size());
  ASSERT_GT(seconds, 0) << Panel1();

  TLoopbackHttpServer other;
  other.Serve("/other.html", kSecondPage);
  other.Hold("/other.html");
  const std::string address = other.Url("/other.html");
  Chromium().LoadURL(address);
  // The try falls due while the page is on its way.
  RunFor(std::chrono::seconds(seconds + 2));
  other.Release("/other.html");
  ASSERT_TRUE(RunUntil([&] { return Loaded(address); })) << Chromium().CommittedURL(View());
  EXPECT_EQ(Script("document.title"), std::optional<std::string>("Second"));
  EXPECT_EQ(other.Hits("/other.html"), 1);
  Server->Listen();
}

// A service that takes the connection in and never answers. Past the response timeout a page
// fetched with GET gives the offline page and is tried again by itself until the service
// answers; a form gives the form's page and is never sent again. The support log names the
// address and the time waited.
TEST_F(TOfflineTest, AServiceThatNeverAnswersIsTimedOutAndAFormIsNotSentAgain) {
  ASSERT_TRUE(FromTheStartPage());
  EXPECT_EQ(Chromium().ResponseTimeout, std::chrono::seconds(20)) << "the deployment's";
  // Shortened for the test.
  const auto deployed = Chromium().ResponseTimeout;
  Chromium().ResponseTimeout = std::chrono::seconds(2);
  const std::string start = StartPageUrl(*Server);
  const std::size_t logged = TLogCapture::Count();
  Server->Hold(kStartPath);
  const int hits = Server->Hits(kStartPath);
  Chromium().LoadURL(start);
  ASSERT_TRUE(RunUntil([] { return OwnPage("The service cannot be reached"); }));
  EXPECT_EQ(Script("document.getElementById('address').textContent"),
            std::optional<std::string>(start));
  EXPECT_NE(Script("document.getElementById('reason').textContent")->find("in time"),
            std::string::npos);
  const auto timedOut = [&](const std::string& address) {
    for (const auto& line : TLogCapture::LinesFrom(logged))
      if (line.find(address + " cannot be reached: no answer within 2 s") != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(timedOut(start));
  // Tried again by itself, and timed out again while the service stays silent.
  ASSERT_TRUE(RunUntil([&] { return Server->Hits(kStartPath) >= hits + 2; }));
  Server->Release(kStartPath);
  ASSERT_TRUE(RunUntil([&] { return Loaded(start); }));
  EXPECT_EQ(Script("document.title"), std::optional<std::string>("Start"));

  const std::string form = Server->Url("/form.html");
  constexpr const char* kSilentPay = "/silent-pay.html";
  Chromium().LoadURL(form);
  ASSERT_TRUE(RunUntil([&] { return Loaded(form); }));
  const int formGets = Server->Hits("/form.html");
  Server->Hold(kSilentPay);
  ASSERT_TRUE(Script(std::string("document.forms[0].action = '") + kSilentPay +
                     "'; document.forms[0].submit(); 'sent'"));
  ASSERT_TRUE(RunUntil([] { return OwnPage("The form could not be sent"); }));
  EXPECT_TRUE(timedOut(Server->Url(kSilentPay)));
  EXPECT_EQ(Script("document.getElementById('address').textContent"),
            std::optional<std::string>(Server->Url(kSilentPay)));
  Server->Release(kSilentPay);
  // Longer than the first pauses: nothing is loaded, let alone sent, without the operator.
  RunFor(std::chrono::seconds(7));
  EXPECT_TRUE(OwnPage("The form could not be sent"));
  EXPECT_EQ(Posts(kSilentPay), 1);
  EXPECT_EQ(Server->Hits("/form.html"), formGets);
  PressRetry();
  ASSERT_TRUE(RunUntil([&] { return Loaded(form); }));
  EXPECT_EQ(Posts(kSilentPay), 1) << "Retry fetched the form page only";
  Chromium().ResponseTimeout = deployed;
}

}  // namespace
}  // namespace quillon::test
