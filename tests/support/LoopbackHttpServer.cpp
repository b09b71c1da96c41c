/*
 * An acceptor thread polls the listening socket and starts a worker thread for each connection,
 * which reads one request, records it, waits while its path is held, replies and closes. FMutex
 * guards the pages, held paths, requests, idle connections and worker list that these threads
 * share with the test. The stop flags are atomics that the polling loops look at between short
 * waits. StopListening and Listen end and restart the acceptor without locking FListenFd, so they
 * belong on one controlling thread.
 */
#include "LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillon::test {
namespace {

// Bounds how long a polling thread takes to notice a stop flag.
constexpr int kPollMs = 50;
constexpr int kIdleMs = 5000;
constexpr std::size_t kMaxHead = 65536;

void SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a client that has gone into an error return; SIGPIPE would end the test
    // process. A send may take only part of the data, hence the loop.
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

TLoopbackHttpServer::TLoopbackHttpServer() : TLoopbackHttpServer(Handler{}) {}

TLoopbackHttpServer::TLoopbackHttpServer(Handler handler)
    : FHandler(std::move(handler)), FListenFd(ListenOnLoopback(FPort)) {
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

TLoopbackHttpServer::~TLoopbackHttpServer() {
  {
    // Set under the mutex so that a worker about to wait in Answer cannot miss the wake-up.
    std::lock_guard lock(FMutex);
    FStop = true;
    FHeld.clear();
  }
  FReleased.notify_all();
  // The acceptor goes first: it alone adds to FWorkers, so the list can then be walked without the
  // lock, which the workers need to finish.
  if (FAcceptor.joinable()) FAcceptor.join();
  for (std::thread& t : FWorkers) t.join();
  if (FListenFd >= 0) close(FListenFd);
}

void TLoopbackHttpServer::StopListening() {
  if (FListenFd < 0) return;
  FStopAccepting = true;
  // Joined before the close, so the loop never polls a closed or reused descriptor.
  FAcceptor.join();
  close(FListenFd);
  FListenFd = -1;
  // A service that goes down takes its open connections with it. A client's idle pooled
  // connection (a preconnect, say) would otherwise still carry its next request.
  std::lock_guard lock(FMutex);
  // Only shut down here, since the worker owns the descriptor and closes it. Leaving FIdle also
  // makes Handle drop a request whose first bytes it has not yet registered.
  for (int fd : FIdle) shutdown(fd, SHUT_RDWR);
  FIdle.clear();
}

void TLoopbackHttpServer::Listen() {
  if (FListenFd >= 0) return;
  FListenFd = ListenOnLoopbackPort(FPort);
  // Cleared before the thread starts, or its loop would end at once.
  FStopAccepting = false;
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

std::string TLoopbackHttpServer::Origin() const {
  return "http://127.0.0.1:" + std::to_string(FPort);
}

void TLoopbackHttpServer::Serve(const std::string& path, const std::string& html, bool cacheable) {
  std::lock_guard lock(FMutex);
  FPages[path] = TPage{html, cacheable};
}

void TLoopbackHttpServer::Hold(const std::string& path) {
  std::lock_guard lock(FMutex);
  FHeld.insert(path);
}

void TLoopbackHttpServer::Release(const std::string& path) {
  {
    std::lock_guard lock(FMutex);
    FHeld.erase(path);
  }
  // Wakes all waiters, as workers held on different paths share this condition; each checks its
  // own path again.
  FReleased.notify_all();
}

int TLoopbackHttpServer::Hits(const std::string& path) {
  std::lock_guard lock(FMutex);
  int hits = 0;
  for (const TRequest& r : FRequests) hits += r.Path == path;
  return hits;
}

std::vector<TLoopbackHttpServer::TRequest> TLoopbackHttpServer::Requests() {
  std::lock_guard lock(FMutex);
  return FRequests;
}

std::vector<std::string> TLoopbackHttpServer::Paths() {
  std::vector<std::string> targets;
  // Requests() takes the lock and returns a copy, so this method must not hold FMutex itself.
  for (const TRequest& r : Requests()) targets.push_back(r.Target);
  return targets;
}

void TLoopbackHttpServer::AcceptLoop() {
  while (!FStop && !FStopAccepting) {
    pollfd p{FListenFd, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) continue;
    const int fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    // Held until the worker is in the list; the descriptor is in FIdle before its worker can look
    // for it.
    std::lock_guard lock(FMutex);
    FIdle.insert(fd);
    FWorkers.emplace_back([this, fd] {
      Handle(fd);
      {
        std::lock_guard done(FMutex);
        // Before close: afterwards the system may give the same number to a new connection, whose
        // entry this would remove.
        FIdle.erase(fd);
      }
      close(fd);
    });
  }
}

void TLoopbackHttpServer::Handle(int fd) {
  timeval tv{kIdleMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string head;
  char buf[4096];
  int idleMs = 0;
  // The idle time counts empty polls in a row, 5000 / 50 = 100 of them, and starts again whenever
  // bytes arrive.
  while (!FStop && head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead &&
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
      std::lock_guard lock(FMutex);
      if (!FIdle.erase(fd)) return;
    }
    head.append(buf, static_cast<std::size_t>(n));
    idleMs = 0;
  }
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) return;
  // Keeps the line end of the last header and drops the blank line and anything after it.
  head.resize(end + 2);
  // "GET /path?query HTTP/1.1"
  const std::size_t start = head.find(' ') + 1;
  TRequest request;
  // For "GET /a?b=1 HTTP/1.1" start is 4, Target "/a?b=1" and Path "/a"; without a query, Path is
  // the whole target.
  request.Target = head.substr(start, head.find(' ', start) - start);
  request.Path = request.Target.substr(0, request.Target.find('?'));
  request.Head = head;
  SendAll(fd, Answer(request));
  shutdown(fd, SHUT_WR);
}

std::string TLoopbackHttpServer::Answer(const TRequest& request) {
  std::string status = "404 Not Found";
  std::string body = "not found";
  std::string caching = "no-store";
  {
    std::unique_lock lock(FMutex);
    // Recorded before the wait, so a test can see that a held request has arrived.
    FRequests.push_back(request);
    FReleased.wait(lock, [&] { return FStop || !FHeld.count(request.Path); });
    // Looked up after the wait, so a page served while the path was held is the one sent.
    auto page = FPages.find(request.Path);
    if (page != FPages.end()) {
      status = "200 OK";
      body = page->second.Html;
      if (page->second.Cacheable) caching = "max-age=60";
    } else if (FHandler) {
      // The handler runs unlocked, so a slow one does not block other requests and it may call
      // this server's locking methods.
      lock.unlock();
      return FHandler(request.Target);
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
  // The port in addr is still 0, which lets the system choose one; getsockname then reads it back.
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

int UnusedLoopbackPort() {
  int port = 0;
  // Closed at once, so nothing reserves the port and another process may take it.
  close(ListenOnLoopback(port));
  return port;
}

// Each line in extraHeaders must bring its own "\r\n", as in "X-A: 1\r\n", because the blank line
// follows directly.
std::string HttpResponse(const std::string& body, const std::string& contentType,
                         const std::string& extraHeaders) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" +
         extraHeaders + "\r\n" + body;
}

}  // namespace quillon::test
