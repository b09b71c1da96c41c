// "Autodetect" with a real WebKit view: the host "wpad" resolves, in a mount namespace of this
// test's own with its own hosts file, to a loopback address whose port 80 serves wpad.dat, and
// the script found there routes the pages. The machine's /etc/hosts is never written; the
// namespace ends with the test. Making it needs root (as in CI); otherwise the test is skipped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "GtkHarness.h"
#include "LoopbackNet.h"
#include "NetworkRoundTrip.h"
#include "ProxySettings.h"
#include "TempFolder.h"

using namespace quillon;
using namespace quillon::test;

namespace {

// The address "wpad" resolves to in this test's namespace, empty when there is none.
std::string gWpadAddress;
std::string gNamespaceProblem = "not root: the hosts file of a private namespace needs root";

// Serves one script at /wpad.dat on port 80 of `address`.
class TWpadServer {
 public:
  TWpadServer(const std::string& address, std::string script) : FScript(std::move(script)) {
    FFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(80);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    FListening = bind(FFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(FFd, 8) == 0;
    if (FListening) FThread = std::thread([this] { Serve(); });
  }
  ~TWpadServer() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    close(FFd);
  }
  bool Listening() const { return FListening; }
  int Hits() const { return FHits; }

 private:
  void Serve() {
    while (!FStop) {
      pollfd p{FFd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int fd = accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      for (ssize_t n; request.find("\r\n\r\n") == std::string::npos &&
                      (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        request.append(buffer, static_cast<std::size_t>(n));
      const bool wpad = request.rfind("GET /wpad.dat ", 0) == 0;
      if (wpad) ++FHits;
      const std::string answer =
          wpad ? "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                 "Content-Length: " +
                     std::to_string(FScript.size()) + "\r\nConnection: close\r\n\r\n" + FScript
               : std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
      send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
      close(fd);
    }
  }
  std::string FScript;
  int FFd = -1;
  bool FListening = false;
  std::atomic<bool> FStop{false};
  std::atomic<int> FHits{0};
  std::thread FThread;
};

WebKitWebsiteDataManager* Session() {
  return webkit_web_context_get_website_data_manager(SharedContext());
}

}  // namespace

TEST(Wpad, AutodetectFindsTheScriptOfTheHostWpadAndFollowsIt) {
  if (gWpadAddress.empty()) GTEST_SKIP() << gNamespaceProblem;
  if (!EnsureGtk()) GTEST_SKIP() << "no display";
  TLoopbackHttpServer server([](const std::string&) { return HttpResponse("<p>page</p>"); });
  THttpProxy http;
  TWpadServer wpad(gWpadAddress,
                   "function FindProxyForURL(url, host) {\n"
                   "  return shExpMatch(url, '*/via-proxy*') ? 'PROXY 127.0.0.1:" +
                       std::to_string(http.Port()) + "' : 'DIRECT'; }");
  ASSERT_TRUE(wpad.Listening()) << "port 80 of " << gWpadAddress;
  TTestView view;

  TProxyPreferences autodetect;
  autodetect.ProxyType = ProxyAutodetect;
  ASSERT_TRUE(ApplyProxyPreferences(Session(), autodetect));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
  ASSERT_TRUE(view.Load(server.Url("/via-proxy")));
  ASSERT_TRUE(view.Load(server.Url("/direct")));
  EXPECT_GE(wpad.Hits(), 1);
  EXPECT_TRUE(http.Carried(server.Url("/via-proxy"))) << http.UrlList();
  EXPECT_FALSE(http.Carried(server.Url("/direct"))) << http.UrlList();
  const auto paths = server.Paths();
  EXPECT_NE(std::find(paths.begin(), paths.end(), "/direct"), paths.end());

  ASSERT_TRUE(ApplyProxyPreferences(Session(), TProxyPreferences{}));
  ASSERT_TRUE(AwaitNetworkRoundTrip(Session()));
  ASSERT_TRUE(view.Load(server.Url("/via-proxy-no-more")));
  EXPECT_FALSE(http.Carried(server.Url("/via-proxy-no-more")));
}

// The namespace is made before any thread starts: a mount namespace belongs to the thread that
// makes it, and every thread of the test has to see its hosts file.
int main(int argc, char** argv) {
  std::unique_ptr<TTempFolder> folder;
  if (geteuid() == 0) {
    folder = std::make_unique<TTempFolder>();
    // An address of 127/8 of this run's own, so no other test's port 80 is in the way.
    const unsigned pid = static_cast<unsigned>(getpid());
    const std::string address =
        "127." + std::to_string(1 + pid % 250) + "." + std::to_string((pid / 250) % 250 + 1) + ".1";
    std::ifstream machine("/etc/hosts");
    std::stringstream hosts;
    hosts << machine.rdbuf() << "\n" << address << " wpad\n";
    WriteBytes(*folder / "hosts", hosts.str());
    if (unshare(CLONE_NEWNS) != 0)
      gNamespaceProblem = "cannot make a mount namespace";
    else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      gNamespaceProblem = "cannot make the mounts private";
    else if (mount((*folder / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
      gNamespaceProblem = "cannot bind the hosts file";
    else
      gWpadAddress = address;
  }
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (!gWpadAddress.empty()) umount("/etc/hosts");
  return result;
}
