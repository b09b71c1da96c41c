#pragma once
// Proxies on 127.0.0.1 for the engine tests: an HTTP proxy (CONNECT and absolute-URI
// forwarding) and a SOCKS5 proxy. Each counts its connections, reaches only loopback addresses
// and stops when destroyed; every connection ends after a few idle seconds at most. The proxies
// also record the URL of every plain HTTP request they carried. The HTTP server they are
// tested against is the shared TLoopbackHttpServer.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"

namespace quillon::test {

class TLoopbackServer {
 public:
  TLoopbackServer();
  virtual ~TLoopbackServer();
  int Port() const { return FPort; }
  int Connections() const { return FConnections; }

 protected:
  // Runs on its own thread for each accepted connection; the socket is closed after.
  virtual void Handle(int fd) = 0;
  // Starts accepting; derived classes call it last in their constructor.
  void Start();
  // Stops accepting and waits for every connection; derived destructors call it first.
  void Stop();

 private:
  void AcceptLoop();
  int FPort = 0;  // before listenFd_, whose initialiser sets it
  int FListenFd = -1;
  std::atomic<int> FConnections{0};
  std::atomic<bool> FStop{false};
  std::thread FAcceptor;
  std::mutex FMutex;
  std::vector<std::thread> FWorkers;
};

// Records each plain HTTP request it relays as an absolute URL ("http://127.0.0.1:P/path"),
// so a test can tell which of its loads went through the proxy whatever else the engine
// opened at the same time (keep-alive, favicon, preconnect). A request is recorded before it
// is forwarded, so once its reply arrived it is in Urls().
class TLoopbackProxy : public TLoopbackServer {
 public:
  std::vector<std::string> Urls() const;
  bool Carried(const std::string& url) const;
  // The recorded URLs one per line, for failure messages.
  std::string UrlList() const;

 protected:
  void Record(std::string url);

 private:
  mutable std::mutex FUrlsMutex;
  std::vector<std::string> FUrls;
};

class THttpProxy : public TLoopbackProxy {
 public:
  // With `basicAuth` ("user:password") requests without those credentials get 407.
  explicit THttpProxy(std::string basicAuth = "");
  ~THttpProxy() override;
  int Authorized() const { return FAuthorized; }

 private:
  void Handle(int fd) override;
  std::string FExpectedAuth;
  std::atomic<int> FAuthorized{0};
};

class TSocks5Proxy : public TLoopbackProxy {
 public:
  TSocks5Proxy();
  ~TSocks5Proxy() override;

 private:
  void Handle(int fd) override;
};

}  // namespace quillon::test
