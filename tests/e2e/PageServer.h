#pragma once
// A small HTTP server on 127.0.0.1 for the window tests: serves fixed pages by path, counts
// requests, and can hold a page's answer back until the test releases it (to look at the
// window while a page is loading).
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

class TPageServer {
 public:
  TPageServer();
  ~TPageServer();
  TPageServer(const TPageServer&) = delete;
  TPageServer& operator=(const TPageServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string Origin() const;
  std::string Url(const std::string& path) const { return Origin() + path; }
  int Port() const { return FPort; }

  // cacheable pages may be kept in the HTTP cache for a minute; others are never stored.
  void Serve(const std::string& path, const std::string& html, bool cacheable = false);
  // Requests of path wait until Release(path).
  void Hold(const std::string& path);
  void Release(const std::string& path);
  // Requests received for path (the query ignored).
  int Hits(const std::string& path);

 private:
  void AcceptLoop();
  void Handle(int fd);

  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::condition_variable FReleased;
  struct TPage {
    std::string Html;
    bool Cacheable = false;
  };
  std::map<std::string, TPage> FPages;
  std::set<std::string> FHeld;
  std::map<std::string, int> FHits;
  std::vector<std::thread> FWorkers;
  std::thread FAcceptor;
};

}  // namespace quillon::test
