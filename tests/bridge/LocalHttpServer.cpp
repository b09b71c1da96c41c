/*
 * Answers HTTP requests from pages held in memory, with one thread accepting connections and a
 * further thread for each connection. Serve fills the page map, Handle looks pages up and logs
 * each complete request head, and Requests returns a copy of that log. One mutex guards both map
 * and log, so tests may call these while connections are being handled.
 */
#include "LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::test {

LocalHttpServer::LocalHttpServer() {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname below reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listenFd_, 64) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
  stop_ = true;
  // The acceptor adds to workers_, so it must have ended before that list is walked without the
  // lock.
  acceptor_.join();
  for (std::thread& t : workers_) t.join();
  close(listenFd_);
}

std::string LocalHttpServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LocalHttpServer::Serve(const std::string& path, const std::string& html) {
  std::lock_guard lock(mutex_);
  pages_[path] = html;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHttpServer::AcceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms limit lets the loop see stop_ even when nobody connects.
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    workers_.emplace_back([this, fd] { Handle(fd); });
  }
}

void LocalHttpServer::Handle(int fd) {
  std::string head;
  char buf[4096];
  while (!stop_ && head.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    head.append(buf, static_cast<size_t>(n));
  }
  const size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) {
    close(fd);
    return;
  }
  // Drops the blank line but keeps the last header's line break, so a search for "\r\nName:
  // value\r\n" also finds the last header.
  head.resize(end + 2);
  // "GET /path?query HTTP/1.1"
  const size_t start = head.find(' ') + 1;
  // "GET /a?x=1 HTTP/1.1" gives start 4, then "/a?x=1", and "/a" once the query is cut.
  std::string path = head.substr(start, head.find(' ', start) - start);
  path = path.substr(0, path.find('?'));

  std::string response;
  {
    std::lock_guard lock(mutex_);
    // Logged before the answer goes out, so a client holding its page is already in the log.
    requests_.push_back({path, head});
    auto page = pages_.find(path);
    const bool found = page != pages_.end();
    const std::string body = found ? page->second : "not found";
    response = std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
               "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
  }
  size_t sent = 0;
  while (sent < response.size()) {
    // MSG_NOSIGNAL turns a connection closed by the client into an error return instead of a
    // SIGPIPE that would end the test program.
    const ssize_t n = send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  close(fd);
}

}  // namespace quillon::test
