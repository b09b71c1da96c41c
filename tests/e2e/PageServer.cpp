/*
 * Serves test pages over HTTP on the loopback interface, with one thread accepting connections and
 * one more for each connection. Tests change pages and holds while requests are being handled, so
 * the maps and the worker list share one lock. A held path keeps its requests waiting on a
 * condition variable until Release or the destructor wakes them. Waits for network input last at
 * most 200 ms at a time, so that the threads notice a stop.
 */
#include "PageServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::test {

TPageServer::TPageServer() {
  FListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one, which getsockname reads back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(FListen, 64) != 0)
    throw std::runtime_error("page server: cannot listen");
  socklen_t length = sizeof address;
  getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
  FPort = ntohs(address.sin_port);
  // Started last, because the loop needs the listening socket.
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TPageServer::~TPageServer() {
  // Set before the lock is taken, so a handler either sees it when it checks its condition or is
  // already waiting when the notification comes. Without that a held request could block the joins
  // below.
  FStop = true;
  {
    std::lock_guard lock(FLock);
    FHeld.clear();
  }
  FReleased.notify_all();
  shutdown(FListen, SHUT_RDWR);
  // The acceptor is joined first: after that no worker can be added, so the list can be walked
  // without the lock. The socket is closed last, when no thread uses it any more.
  FAcceptor.join();
  for (auto& worker : FWorkers) worker.join();
  close(FListen);
}

std::string TPageServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(FPort);
}

void TPageServer::Serve(const std::string& path, const std::string& html, bool cacheable) {
  std::lock_guard lock(FLock);
  FPages[path] = TPage{html, cacheable};
}

void TPageServer::Hold(const std::string& path) {
  std::lock_guard lock(FLock);
  FHeld.insert(path);
}

void TPageServer::Release(const std::string& path) {
  {
    std::lock_guard lock(FLock);
    FHeld.erase(path);
  }
  FReleased.notify_all();
}

int TPageServer::Hits(const std::string& path) {
  std::lock_guard lock(FLock);
  auto it = FHits.find(path);
  return it == FHits.end() ? 0 : it->second;
}

void TPageServer::AcceptLoop() {
  while (!FStop) {
    pollfd p{FListen, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int fd = accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(FLock);
    FWorkers.emplace_back([this, fd] { Handle(fd); });
  }
}

void TPageServer::Handle(int fd) {
  std::string request;
  char buffer[4096];
  // The request head may arrive in pieces, so reading goes on until its blank line. If the client
  // closes or a stop comes first, the connection is closed without an answer.
  while (!FStop && request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  if (request.find("\r\n\r\n") != std::string::npos) {
    // Takes the text between the first two spaces and drops the query: "GET /a?x=1 HTTP/1.1" gives
    // "/a".
    auto start = request.find(' ') + 1;
    std::string path = request.substr(start, request.find(' ', start) - start);
    path = path.substr(0, path.find('?'));
    std::string status = "404 Not Found";
    std::string body = "not found";
    std::string caching = "no-store";
    {
      std::unique_lock lock(FLock);
      // Counted before the wait, so a test can see through Hits that a held request has arrived.
      ++FHits[path];
      FReleased.wait(lock, [&] { return FStop || !FHeld.count(path); });
      // Looked up after the wait, so a page set with Serve during the hold is the one sent.
      auto page = FPages.find(path);
      if (page != FPages.end()) {
        status = "200 OK";
        body = page->second.Html;
        if (page->second.Cacheable) caching = "max-age=60";
      }
    }
    std::string answer = "HTTP/1.1 " + status +
                         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: " + caching +
                         "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
                         "\r\n\r\n" + body;
    const char* data = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
      // write may take just part of the data, so the rest is sent in further rounds.
      ssize_t n = write(fd, data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  close(fd);
}

}  // namespace quillon::test
