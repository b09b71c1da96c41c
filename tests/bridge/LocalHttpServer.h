#pragma once
// A small HTTP server on 127.0.0.1 (ephemeral port) for engine tests: serves fixed pages by
// path and records the request head of every request it receives.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillon::test {

class LocalHttpServer {
 public:
  struct Request {
    std::string path;  // without the query
    std::string head;  // request line and header lines as received
  };

  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:<port>", the form self.origin shows.
  std::string Origin() const;
  std::string Url(const std::string& path) const { return Origin() + path; }
  void Serve(const std::string& path, const std::string& html);
  std::vector<Request> Requests();

 private:
  void AcceptLoop();
  void Handle(int fd);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::vector<Request> requests_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace quillon::test
