#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::test {
namespace {

constexpr int kPollMs = 50;
constexpr int kIdleMs = 5000;
constexpr std::size_t kMaxHead = 65536;

void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() : LoopbackHttpServer(Handler{}) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)), listenFd_(ListenOnLoopback(port_)) {
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    held_.clear();
  }
  released_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) t.join();
  if (listenFd_ >= 0) close(listenFd_);
}

void LoopbackHttpServer::StopListening() {
  if (listenFd_ < 0) return;
  stopAccepting_ = true;
  acceptor_.join();
  close(listenFd_);
  listenFd_ = -1;
  // A service that goes down takes its open connections with it. A client's idle pooled
  // connection (a preconnect, say) would otherwise still carry its next request.
  std::lock_guard lock(mutex_);
  for (int fd : idle_) shutdown(fd, SHUT_RDWR);
  idle_.clear();
}

void LoopbackHttpServer::Listen() {
  if (listenFd_ >= 0) return;
  listenFd_ = ListenOnLoopbackPort(port_);
  stopAccepting_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

std::string LoopbackHttpServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackHttpServer::Serve(const std::string& path, const std::string& html, bool cacheable) {
  std::lock_guard lock(mutex_);
  pages_[path] = Page{html, cacheable};
}

void LoopbackHttpServer::Hold(const std::string& path) {
  std::lock_guard lock(mutex_);
  held_.insert(path);
}

void LoopbackHttpServer::Release(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    held_.erase(path);
  }
  released_.notify_all();
}

int LoopbackHttpServer::Hits(const std::string& path) {
  std::lock_guard lock(mutex_);
  int hits = 0;
  for (const Request& r : requests_) hits += r.path == path;
  return hits;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> LoopbackHttpServer::Paths() {
  std::vector<std::string> targets;
  for (const Request& r : Requests()) targets.push_back(r.target);
  return targets;
}

void LoopbackHttpServer::AcceptLoop() {
  while (!stop_ && !stopAccepting_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard lock(mutex_);
    idle_.insert(fd);
    workers_.emplace_back([this, fd] {
      Handle(fd);
      {
        std::lock_guard done(mutex_);
        idle_.erase(fd);
      }
      close(fd);
    });
  }
}

void LoopbackHttpServer::Handle(int fd) {
  timeval tv{kIdleMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string head;
  char buf[4096];
  int idleMs = 0;
  while (!stop_ && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead &&
         idleMs < kIdleMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) {
      idleMs += kPollMs;
      continue;
    }
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    if (head.empty()) {
      // The first bytes of a request: from now on it is answered even if the service stops,
      // unless it stopped before they came.
      std::lock_guard lock(mutex_);
      if (!idle_.erase(fd)) return;
    }
    head.append(buf, static_cast<std::size_t>(n));
    idleMs = 0;
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) return;
  head.resize(end + 2);
  // "GET /path?query HTTP/1.1"
  const std::size_t start = head.find(' ') + 1;
  Request request;
  request.target = head.substr(start, head.find(' ', start) - start);
  request.path = request.target.substr(0, request.target.find('?'));
  request.head = head;
  SendAll(fd, Answer(request));
  shutdown(fd, SHUT_WR);
}

std::string LoopbackHttpServer::Answer(const Request& request) {
  std::string status = "404 Not Found";
  std::string body = "not found";
  std::string caching = "no-store";
  {
    std::unique_lock lock(mutex_);
    requests_.push_back(request);
    released_.wait(lock, [&] { return stop_ || !held_.count(request.path); });
    auto page = pages_.find(request.path);
    if (page != pages_.end()) {
      status = "200 OK";
      body = page->second.html;
      if (page->second.cacheable) caching = "max-age=60";
    } else if (handler_) {
      lock.unlock();
      return handler_(request.target);
    }
  }
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: " + caching +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, 64) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

int ListenOnLoopbackPort(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // The connections of the last listener may still linger on the port.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  return fd;
}

std::string HttpResponse(const std::string& body, const std::string& contentType,
                         const std::string& extraHeaders) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extraHeaders + "\r\n" + body;
}

}  // namespace quillon::test
