#pragma once
// The HTTP server the engine and window tests share: listens on 127.0.0.1 (ephemeral port),
// serves fixed pages by path or the raw replies of a handler, records every request, and can
// hold a path's answer back until the test releases it (to look at a window while a page is
// loading). Every connection ends after a few idle seconds at most, and the server stops
// (releasing held answers) when destroyed.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

class TLoopbackHttpServer {
 public:
  struct TRequest {
    std::string Target;  // as in the request line, query included
    std::string Path;    // without the query
    std::string Head;    // request line and header lines as received
  };
  // Gets the request target (query included), returns the raw response.
  using Handler = std::function<std::string(const std::string& target)>;

  // Without a handler, paths not served get 404.
  TLoopbackHttpServer();
  // The handler answers every request whose path has no page.
  explicit TLoopbackHttpServer(Handler handler);
  ~TLoopbackHttpServer();
  TLoopbackHttpServer(const TLoopbackHttpServer&) = delete;
  TLoopbackHttpServer& operator=(const TLoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>", the form self.origin shows.
  std::string Origin() const;
  std::string Url(const std::string& path) const { return Origin() + path; }
  int Port() const { return FPort; }
  int Connections() const { return FConnections; }

  // The service going down: connections to the port are refused until Listen, and open
  // connections that have not brought a request yet are closed. Requests already received
  // are still answered.
  void StopListening();
  // Listens on the same port again.
  void Listen();

  // cacheable pages may be kept in the HTTP cache for a minute; others are never stored.
  void Serve(const std::string& path, const std::string& html, bool cacheable = false);
  // Requests of path wait until Release(path).
  void Hold(const std::string& path);
  void Release(const std::string& path);

  // Requests received for path (the query ignored).
  int Hits(const std::string& path);
  std::vector<TRequest> Requests();
  // Request targets in arrival order, queries included.
  std::vector<std::string> Paths();

 private:
  void AcceptLoop();
  void Handle(int fd);
  std::string Answer(const TRequest& request);

  Handler FHandler;
  int FPort = 0;  // before listenFd_, whose initialiser sets it
  int FListenFd = -1;
  std::atomic<int> FConnections{0};
  std::atomic<bool> FStop{false};
  std::atomic<bool> FStopAccepting{false};
  std::mutex FMutex;
  std::condition_variable FReleased;
  struct TPage {
    std::string Html;
    bool Cacheable = false;
  };
  std::map<std::string, TPage> FPages;
  std::set<std::string> FHeld;
  std::vector<TRequest> FRequests;
  std::set<int> FIdle;  // accepted connections that have not sent a byte yet
  std::vector<std::thread> FWorkers;
  std::thread FAcceptor;
};

// A listening socket on 127.0.0.1 at an ephemeral port, which goes to port; throws when none.
int ListenOnLoopback(int& port);
// A listening socket on 127.0.0.1 at port, which may have been listened on just before;
// throws when the port is taken.
int ListenOnLoopbackPort(int port);
// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int UnusedLoopbackPort();

// A complete 200 response with a body and the given extra header lines.
std::string HttpResponse(const std::string& body, const std::string& contentType = "text/html",
                         const std::string& extraHeaders = "");

}  // namespace quillon::test
