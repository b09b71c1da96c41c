/*
 * Loopback proxies, HTTP and SOCKS5, that record the URLs they carry. A shared base accepts
 * connections and gives each its own thread, where the derived class's Handle reads the proxy
 * request and connects to the target. From there Relay copies bytes both ways while a
 * TRequestWatcher picks request URLs out of the client's half. Targets other than loopback are
 * refused, and silent connections time out, so stopping can join the threads.
 */
#include "LoopbackNet.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace quillon::test {
namespace {

constexpr int kIdleMs = 5000;

void SetTimeouts(int fd) {
  timeval tv{kIdleMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take only part of the data, so loop until all is gone. MSG_NOSIGNAL turns a closed peer
// into a false result instead of a SIGPIPE that would end the process.
bool SendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Never reads past `count`, so the bytes of the next message stay in the socket. A count of 0
// succeeds without reading.
bool RecvExact(int fd, std::string& out, std::size_t count) {
  out.clear();
  char buf[256];
  while (out.size() < count) {
    const ssize_t n = recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the end of the header block; `rest` gets bytes that followed it.
bool ReadHead(int fd, std::string& head, std::string& rest) {
  std::string data;
  char buf[4096];
  for (;;) {
    const std::size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The blank line stays in `head`, so each header line still ends in "\r\n" and the head can
      // be forwarded as it is.
      head = data.substr(0, end + 4);
      rest = data.substr(end + 4);
      return true;
    }
    if (data.size() > 65536) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

// Connects to a loopback port only.
int ConnectLoopback(const std::string& host, int port) {
  // "localhost" is matched as text, not resolved; both names connect to the IPv4 loopback address.
  if (host != "127.0.0.1" && host != "localhost") return -1;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  SetTimeouts(fd);
  return fd;
}

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = std::atoi(text.c_str() + colon + 1);
  return port > 0;
}

std::string Lower(std::string text) {
  for (char& c : text) c = g_ascii_tolower(c);
  return text;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
  // The leading line break ties the match to the start of a header line, so neither the request
  // line nor the tail of a longer name matches. Lowering is ASCII only and keeps the length, so
  // the position found also fits the original `head`.
  const std::string needle = "\r\n" + Lower(name) + ":";
  const std::size_t at = Lower(head).find(needle);
  if (at == std::string::npos) return {};
  std::size_t start = at + needle.size();
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

// Follows the client's half of a relayed HTTP/1.x stream and reports each request's target,
// a path made absolute with `origin` ("http://host:port"). Stops at anything that does not
// read as HTTP requests (a TLS tunnel) and at chunked bodies.
class TRequestWatcher {
 public:
  using Report = std::function<void(std::string url)>;
  TRequestWatcher(std::string origin, Report report)
      : FOrigin(std::move(origin)), FReport(std::move(report)) {}

  // Takes the stream in pieces of any size: an incomplete head waits in FPending for the next
  // call, and one piece may hold several requests. FBodyLeft counts the body bytes still to skip
  // before the next request starts.
  void Feed(const char* data, std::size_t size) {
    if (FLost) return;
    FPending.append(data, size);
    for (;;) {
      const std::size_t skip = std::min(FBodyLeft, FPending.size());
      FPending.erase(0, skip);
      FBodyLeft -= skip;
      if (FBodyLeft > 0 || FPending.empty()) return;
      // Methods begin with a capital letter; a TLS record does not, so a tunnel is dropped at its
      // first byte.
      if (!g_ascii_isupper(FPending[0])) return Lose();
      const std::size_t end = FPending.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (FPending.size() > 65536) Lose();
        return;
      }
      const std::string head = FPending.substr(0, end + 4);
      FPending.erase(0, end + 4);
      const std::size_t lineEnd = head.find("\r\n");
      const std::size_t sp1 = head.find(' ');
      const std::size_t sp2 = head.find(' ', sp1 + 1);
      if (sp2 >= lineEnd || head.compare(sp2 + 1, 7, "HTTP/1.") != 0) return Lose();
      if (!HeaderValue(head, "Transfer-Encoding").empty()) return Lose();
      const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      FReport(target.rfind('/', 0) == 0 ? FOrigin + target : target);
      // No Content-Length reads as 0, so the next request is expected right after the head.
      FBodyLeft = std::strtoull(HeaderValue(head, "Content-Length").c_str(), nullptr, 10);
    }
  }

 private:
  // Final for this connection: later bytes are ignored here while the relay goes on copying them.
  void Lose() {
    FLost = true;
    FPending.clear();
  }
  std::string FOrigin;
  Report FReport;
  std::string FPending;
  std::size_t FBodyLeft = 0;
  bool FLost = false;
};

// Copies both ways until one side closes or both stay idle; the watcher sees what the
// client sends.
void Relay(int client, int up, TRequestWatcher& watcher) {
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
    if (poll(p, 2, kIdleMs) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      // The watcher goes first, so a URL is recorded before the server can see the request.
      if (i == 0) watcher.Feed(buf, static_cast<std::size_t>(n));
      if (!SendAll(i == 0 ? up : client, std::string(buf, static_cast<std::size_t>(n)))) return;
    }
  }
}

std::string Origin(const std::string& host, int port) {
  return "http://" + host + ":" + std::to_string(port);
}

}  // namespace

TLoopbackServer::TLoopbackServer() : FListenFd(ListenOnLoopback(FPort)) {}

TLoopbackServer::~TLoopbackServer() {
  // Does nothing if the derived destructor has already stopped the threads: none is left to join.
  Stop();
  close(FListenFd);
}

// Called from the derived constructors, not the base one, because the threads call the derived
// class's Handle. For the same reason the derived destructors call Stop while their members still
// exist.
void TLoopbackServer::Start() {
  FAcceptor = std::thread([this] { AcceptLoop(); });
}

void TLoopbackServer::Stop() {
  FStop = true;
  // The acceptor is joined first, so no worker can be added while the workers are joined.
  if (FAcceptor.joinable()) FAcceptor.join();
  std::lock_guard lock(FMutex);
  for (std::thread& t : FWorkers) t.join();
  FWorkers.clear();
}

void TLoopbackServer::AcceptLoop() {
  while (!FStop) {
    pollfd p{FListenFd, POLLIN, 0};
    // The 50 ms limit lets the loop notice FStop when nobody connects.
    if (poll(&p, 1, 50) <= 0) continue;
    const int fd = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++FConnections;
    SetTimeouts(fd);
    std::lock_guard lock(FMutex);
    FWorkers.emplace_back([this, fd] {
      Handle(fd);
      // The worker owns the client socket, so Handle must leave it open.
      close(fd);
    });
  }
}

std::vector<std::string> TLoopbackProxy::Urls() const {
  std::lock_guard lock(FUrlsMutex);
  return FUrls;
}

bool TLoopbackProxy::Carried(const std::string& url) const {
  std::lock_guard lock(FUrlsMutex);
  return std::find(FUrls.begin(), FUrls.end(), url) != FUrls.end();
}

std::string TLoopbackProxy::UrlList() const {
  std::string list;
  // Works on the copy from Urls(), so the lock is not held while the text is built.
  for (const std::string& url : Urls()) list += url + "\n";
  return list;
}

void TLoopbackProxy::Record(std::string url) {
  std::lock_guard lock(FUrlsMutex);
  FUrls.push_back(std::move(url));
}

THttpProxy::THttpProxy(std::string basicAuth) {
  if (!basicAuth.empty()) {
    gchar* b64 =
        g_base64_encode(reinterpret_cast<const guchar*>(basicAuth.data()), basicAuth.size());
    // Set before Start(), so the threads only ever read it.
    FExpectedAuth = std::string("Basic ") + b64;
    g_free(b64);
  }
  Start();
}
THttpProxy::~THttpProxy() {
  Stop();
}

void THttpProxy::Handle(int fd) {
  std::string head, rest;
  if (!ReadHead(fd, head, rest)) return;
  if (!FExpectedAuth.empty()) {
    if (HeaderValue(head, "Proxy-Authorization") != FExpectedAuth) {
      SendAll(fd,
              "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
              "realm=\"loopback\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    ++FAuthorized;
  }
  const std::size_t sp1 = head.find(' ');
  const std::size_t sp2 = head.find(' ', sp1 + 1);
  const std::string method = head.substr(0, sp1);
  const std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string host;
  int port = 0;
  if (method == "CONNECT") {
    if (!SplitHostPort(target, host, port)) return;
    const int up = ConnectLoopback(host, port);
    if (up < 0) return;
    SendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n");
    TRequestWatcher watcher(Origin(host, port), [this](std::string url) { Record(url); });
    watcher.Feed(rest.data(), rest.size());
    // Bytes the client sent right behind its CONNECT head were already read from the socket, so
    // pass them on before relaying.
    if (!rest.empty()) SendAll(up, rest);
    Relay(fd, up, watcher);
    close(up);
    return;
  }
  // Absolute URI: http://host:port/path
  if (target.rfind("http://", 0) != 0) return;
  const std::size_t slash = target.find('/', 7);
  const std::string authority = target.substr(7, slash - 7);
  const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  if (!SplitHostPort(authority, host, port)) {
    host = authority;
    port = 80;
  }
  const int up = ConnectLoopback(host, port);
  if (up < 0) return;
  TRequestWatcher watcher(Origin(host, port), [this](std::string url) { Record(url); });
  watcher.Feed(head.data(), head.size());
  watcher.Feed(rest.data(), rest.size());
  // The server gets the path in place of the absolute URI; the substring from sp2 brings the
  // space, the version and the headers along.
  SendAll(up, method + " " + path + head.substr(sp2) + rest);
  Relay(fd, up, watcher);
  close(up);
}

TSocks5Proxy::TSocks5Proxy() {
  Start();
}
TSocks5Proxy::~TSocks5Proxy() {
  Stop();
}

void TSocks5Proxy::Handle(int fd) {
  std::string in;
  if (!RecvExact(fd, in, 2) || in[0] != 5) return;
  const std::size_t methods = static_cast<unsigned char>(in[1]);
  // Whatever methods the client offers are read and passed over; the answer is "no
  // authentication". The explicit length keeps the zero byte in the string.
  if (!RecvExact(fd, in, methods) || !SendAll(fd, std::string("\x05\x00", 2))) return;
  if (!RecvExact(fd, in, 4) || in[0] != 5 || in[1] != 1) return;
  std::string host;
  const unsigned char atyp = static_cast<unsigned char>(in[3]);
  if (atyp == 1) {
    if (!RecvExact(fd, in, 4)) return;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, in.data(), text, sizeof text);
    host = text;
  } else if (atyp == 3) {
    // A host name comes with a length byte in front, an IPv4 address as four raw bytes. Other
    // address types end the connection.
    if (!RecvExact(fd, in, 1)) return;
    if (!RecvExact(fd, host, static_cast<unsigned char>(in[0]))) return;
  } else {
    return;
  }
  if (!RecvExact(fd, in, 2)) return;
  // The port arrives high byte first: 0x1F 0x90 gives 8080.
  const int port = (static_cast<unsigned char>(in[0]) << 8) | static_cast<unsigned char>(in[1]);
  const int up = ConnectLoopback(host, port);
  // The second byte tells the client the result: 0 for connected, 5 for refused. The reply goes
  // out before any relayed data.
  const std::string reply = up >= 0 ? std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10)
                                    : std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10);
  if (!SendAll(fd, reply) || up < 0) {
    if (up >= 0) close(up);
    return;
  }
  TRequestWatcher watcher(Origin(host, port), [this](std::string url) { Record(url); });
  Relay(fd, up, watcher);
  close(up);
}

}  // namespace quillon::test
