#include "ScriptProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "GObjectRef.h"
#include "PacScript.h"

namespace quillon {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxScript = 1024 * 1024;
constexpr int kMaxConnections = 256;
constexpr auto kConnectTimeout = 10s;
constexpr auto kIoTimeout = 60s;
constexpr auto kIdleTimeout = 300s;

// A socket closed when the holder ends.
class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) close(FFd);
  }
  TFd(TFd&& other) noexcept : FFd(std::exchange(other.FFd, -1)) {}
  TFd& operator=(TFd&& other) noexcept {
    std::swap(FFd, other.FFd);
    return *this;
  }
  int get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  explicit operator bool() const { return FFd >= 0; }

 private:
  int FFd;
};

void SetIoTimeouts(int fd) {
  timeval tv{};
  tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kIoTimeout).count();
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReceiveExactly(int fd, unsigned char* out, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = recv(fd, out + done, size - done, 0);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads up to the blank line ending a message head; what came after it is left in rest.
bool ReadHead(int fd, std::string& head, std::string& rest) {
  std::string data;
  char buffer[8192];
  for (;;) {
    const auto end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      head = data.substr(0, end + 4);
      rest = data.substr(end + 4);
      return true;
    }
    if (data.size() > kMaxHead) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// A TCP connection to host:port within the connect time-out, or an empty holder.
TFd ConnectTcp(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return TFd();
  TFd result;
  for (addrinfo* a = found; a && !result; a = a->ai_next) {
    TFd fd(socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) continue;
    if (connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) continue;
      pollfd p{fd.get(), POLLOUT, 0};
      const int ms = static_cast<int>(std::chrono::milliseconds(kConnectTimeout).count());
      int error = 0;
      socklen_t length = sizeof error;
      if (poll(&p, 1, ms) != 1 ||
          getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        continue;
    }
    fcntl(fd.get(), F_SETFL, fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    SetIoTimeouts(fd.get());
    result = std::move(fd);
  }
  freeaddrinfo(found);
  return result;
}

bool IsIpv4(const std::string& host, in_addr& address) {
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

// SOCKS4 with the address resolved here, SOCKS4a (the server resolves) when it cannot be.
bool Socks4Handshake(int fd, const std::string& host, int port) {
  in_addr address{};
  if (!IsIpv4(host, address)) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0 && found) {
      address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
      freeaddrinfo(found);
    } else {
      address.s_addr = htonl(1);
    }
  }
  std::string request{4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  request.append(reinterpret_cast<const char*>(&address.s_addr), 4);
  request += '\0';
  if (ntohl(address.s_addr) == 1) request += host + '\0';
  unsigned char reply[8];
  return SendAll(fd, request) && ReceiveExactly(fd, reply, sizeof reply) && reply[1] == 0x5a;
}

// SOCKS5 without authentication, the server resolving the host.
bool Socks5Handshake(int fd, const std::string& host, int port) {
  if (host.size() > 255) return false;
  unsigned char reply[4];
  if (!SendAll(fd, std::string{5, 1, 0}) || !ReceiveExactly(fd, reply, 2) || reply[0] != 5 ||
      reply[1] != 0)
    return false;
  std::string request{5, 1, 0, 3, static_cast<char>(host.size())};
  request += host;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xff);
  if (!SendAll(fd, request) || !ReceiveExactly(fd, reply, 4) || reply[1] != 0) return false;
  std::size_t skip = 0;
  unsigned char length = 0;
  switch (reply[3]) {
    case 1:
      skip = 4;
      break;
    case 4:
      skip = 16;
      break;
    case 3:
      if (!ReceiveExactly(fd, &length, 1)) return false;
      skip = length;
      break;
    default:
      return false;
  }
  unsigned char bound[258];
  return ReceiveExactly(fd, bound, skip + 2);
}

struct TRequest {
  std::string Method;
  std::string Target;
  std::string Version;
  std::vector<std::string> Headers;  // the lines without their line ends
  bool Tunnel = false;
  bool Upgrade = false;
  std::string Host;
  int Port = 80;
  std::string Path;       // origin form, for a server
  std::string ScriptUrl;  // what the script is asked about
};

bool HeaderIs(const std::string& line, const char* name) {
  const std::size_t length = std::strlen(name);
  return line.size() > length && line[length] == ':' &&
         g_ascii_strncasecmp(line.c_str(), name, length) == 0;
}

// "host", "host:port", "[v6]:port"; the host lower case and without brackets.
bool ReadAuthority(std::string_view authority, int defaultPort, std::string& host, int& port) {
  port = defaultPort;
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(authority.substr(1, close - 1));
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      portText = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.rfind(':');
    host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of("@/ \t") != std::string::npos) return false;
  for (char& c : host) c = g_ascii_tolower(c);
  if (!portText.empty()) {
    if (portText.size() > 5) return false;
    int value = 0;
    for (char c : portText) {
      if (!g_ascii_isdigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
  }
  return true;
}

std::string UrlHost(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

bool ParseRequest(const std::string& head, TRequest& request) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < head.size();) {
    const auto end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  if (lines.empty()) return false;
  const std::string& first = lines.front();
  const auto a = first.find(' ');
  const auto b = first.find(' ', a + 1);
  if (a == std::string::npos || b == std::string::npos) return false;
  request.Method = first.substr(0, a);
  request.Target = first.substr(a + 1, b - a - 1);
  request.Version = first.substr(b + 1);
  request.Headers.assign(lines.begin() + 1, lines.end());
  for (const auto& line : request.Headers)
    if (HeaderIs(line, "Upgrade")) request.Upgrade = true;
  if (request.Method == "CONNECT") {
    request.Tunnel = true;
    if (!ReadAuthority(request.Target, 443, request.Host, request.Port)) return false;
    request.ScriptUrl = "https://" + UrlHost(request.Host) +
                        (request.Port == 443 ? "" : ":" + std::to_string(request.Port)) + "/";
    return true;
  }
  constexpr std::string_view kScheme = "http://";
  if (request.Target.size() <= kScheme.size() ||
      g_ascii_strncasecmp(request.Target.c_str(), kScheme.data(), kScheme.size()) != 0)
    return false;
  const std::string_view rest = std::string_view(request.Target).substr(kScheme.size());
  const auto pathAt = rest.find_first_of("/?#");
  if (!ReadAuthority(rest.substr(0, pathAt), 80, request.Host, request.Port)) return false;
  request.Path = pathAt == std::string_view::npos ? "/" : std::string(rest.substr(pathAt));
  if (request.Path.front() != '/') request.Path.insert(0, "/");
  if (const auto fragment = request.Path.find('#'); fragment != std::string::npos)
    request.Path.resize(fragment);
  request.ScriptUrl = "http://" + UrlHost(request.Host) +
                      (request.Port == 80 ? "" : ":" + std::to_string(request.Port)) + request.Path;
  return true;
}

// The request as it goes on: to a server in origin form, to a proxy in absolute form; the
// hops' own headers dropped and the connection closed after one answer, so every request
// comes to this proxy afresh and is routed on its own. An upgrade keeps its headers.
std::string ForwardHead(const TRequest& request, bool toProxy) {
  std::string head = request.Method + " " + (toProxy ? request.Target : request.Path) + " " +
                     request.Version + "\r\n";
  for (const auto& line : request.Headers) {
    if (HeaderIs(line, "Proxy-Authorization") || HeaderIs(line, "Proxy-Connection")) continue;
    if (!request.Upgrade && (HeaderIs(line, "Connection") || HeaderIs(line, "Keep-Alive")))
      continue;
    head += line + "\r\n";
  }
  if (!request.Upgrade) head += "Connection: close\r\n";
  return head + "\r\n";
}

int StatusOf(const std::string& head) {
  const auto space = head.find(' ');
  if (space == std::string::npos || head.size() < space + 4) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (!g_ascii_isdigit(head[i])) return 0;
    status = status * 10 + (head[i] - '0');
  }
  return status;
}

// A final answer's head with "Connection: close" in place of the server's connection headers.
std::string ClosingHead(const std::string& head) {
  std::string out;
  std::size_t at = 0;
  bool first = true;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = head.substr(at, end - at);
    at = end + 2;
    if (!first && (HeaderIs(line, "Connection") || HeaderIs(line, "Keep-Alive") ||
                   HeaderIs(line, "Proxy-Connection")))
      continue;
    first = false;
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n";
}

void SendStatus(int fd, const char* status) {
  SendAll(fd,
          std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Carries bytes both ways until both sides are done (a tunnel), or until the server's answer
// has ended (a request: its final head gets "Connection: close").
void Relay(int client, int upstream, bool answer) {
  bool clientOpen = true;
  bool upstreamOpen = true;
  bool headDone = !answer;
  bool sentAnything = false;
  std::string head;
  char buffer[16384];
  while (clientOpen || upstreamOpen) {
    pollfd fds[2];
    nfds_t count = 0;
    if (clientOpen) fds[count++] = {client, POLLIN, 0};
    if (upstreamOpen) fds[count++] = {upstream, POLLIN, 0};
    const int ms = static_cast<int>(std::chrono::milliseconds(kIdleTimeout).count());
    if (poll(fds, count, ms) <= 0) return;
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool fromClient = fds[i].fd == client;
      const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n < 0) return;
      if (n == 0) {
        if (fromClient) {
          // A request's client that goes away has given up on the answer.
          if (answer) return;
          clientOpen = false;
          shutdown(upstream, SHUT_WR);
        } else {
          if (answer) {
            if (!headDone && !head.empty()) SendAll(client, head);
            if (!sentAnything && head.empty()) SendStatus(client, "502 Bad Gateway");
            return;
          }
          upstreamOpen = false;
          shutdown(client, SHUT_WR);
        }
        continue;
      }
      const std::string_view data(buffer, static_cast<std::size_t>(n));
      if (fromClient) {
        if (!SendAll(upstream, data)) return;
        continue;
      }
      if (headDone) {
        sentAnything = true;
        if (!SendAll(client, data)) return;
        continue;
      }
      head.append(data);
      // Interim answers (100 Continue) pass unchanged; a switch of protocols ends the rewriting.
      for (auto end = head.find("\r\n\r\n"); !headDone && end != std::string::npos;
           end = head.find("\r\n\r\n")) {
        const std::string one = head.substr(0, end + 4);
        const int status = StatusOf(one);
        head.erase(0, end + 4);
        sentAnything = true;
        if (status >= 100 && status < 200 && status != 101) {
          if (!SendAll(client, one)) return;
          continue;
        }
        headDone = true;
        if (!SendAll(client, status == 101 ? one : ClosingHead(one))) return;
        if (status == 101) answer = false;
        if (!head.empty() && !SendAll(client, head)) return;
        head.clear();
      }
      if (!headDone && head.size() > kMaxHead) return;
    }
  }
}

// Whether host names this machine's loopback: "localhost", 127/8 or ::1.
bool IsLoopbackName(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return g_ascii_strcasecmp(host.c_str(), "localhost") == 0;
}

// The connection to the next hop, ready for the request: to the server itself (directly or
// through a SOCKS server), or to an HTTP proxy.
TFd OpenHop(const TProxyHop& hop, const TRequest& request) {
  if (hop.Kind == TProxyHop::TKind::Direct) return ConnectTcp(request.Host, request.Port);
  TFd fd = ConnectTcp(hop.Host, hop.Port);
  if (!fd) return fd;
  if (hop.Kind == TProxyHop::TKind::Socks4 &&
      !Socks4Handshake(fd.get(), request.Host, request.Port))
    return TFd();
  if (hop.Kind == TProxyHop::TKind::Socks5 &&
      !Socks5Handshake(fd.get(), request.Host, request.Port))
    return TFd();
  return fd;
}

// Whether the other end of an accepted loopback connection is a socket of this account: its
// line in /proc/net/tcp (local address the peer's, remote address ours) names the owner.
bool PeerIsThisAccount(const sockaddr_in& peer, const sockaddr_in& self) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
    unsigned long uid = 0;
    // sl: local rem st tx:rx tr:when retrnsmt uid
    if (std::sscanf(line.c_str(), " %*u: %X:%X %X:%X %X %*X:%*X %*X:%*X %*X %lu", &localAddress,
                    &localPort, &remoteAddress, &remotePort, &state, &uid) != 6)
      continue;
    if (localAddress == peer.sin_addr.s_addr && localPort == ntohs(peer.sin_port) &&
        remoteAddress == self.sin_addr.s_addr && remotePort == ntohs(self.sin_port))
      return uid == static_cast<unsigned long>(geteuid());
  }
  return false;
}

// The script's text, or a reason in plain words ("could not be reached", ...).
std::string FetchScript(const std::string& url, std::chrono::seconds timeout,
                        std::string& problem) {
  GErrorPtr error;
  GUri* parsed = nullptr;
  {
    GError* raw = nullptr;
    parsed = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, &raw);
    error.reset(raw);
  }
  const GOwned<GUri, g_uri_unref> uri(parsed);
  const char* scheme = uri ? g_uri_get_scheme(uri.get()) : nullptr;
  if (!scheme) {
    problem = "has no valid address";
    return {};
  }
  std::string text;
  if (g_ascii_strcasecmp(scheme, "file") == 0) {
    const GRef<GFile> file = GRef<GFile>::Adopt(g_file_new_for_uri(url.c_str()));
    char* contents = nullptr;
    gsize length = 0;
    if (!g_file_load_contents(file.get(), nullptr, &contents, &length, nullptr, nullptr)) {
      problem = "could not be read";
      return {};
    }
    const GCharPtr owned(contents);
    if (length > kMaxScript) {
      problem = "is larger than 1 MiB";
      return {};
    }
    return std::string(contents, length);
  }
  if (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) {
    problem = "has an address that is not http, https or file";
    return {};
  }
  // The script itself is fetched directly, never through a proxy.
  const GRef<SoupSession> session = GRef<SoupSession>::Adopt(soup_session_new());
  soup_session_set_proxy_resolver(session.get(), nullptr);
  soup_session_set_timeout(session.get(), static_cast<guint>(timeout.count()));
  const GRef<SoupMessage> message =
      GRef<SoupMessage>::Adopt(soup_message_new_from_uri("GET", uri.get()));
  GError* raw = nullptr;
  const GRef<GInputStream> body =
      GRef<GInputStream>::Adopt(soup_session_send(session.get(), message.get(), nullptr, &raw));
  error.reset(raw);
  if (!body) {
    problem = "could not be reached";
    return {};
  }
  const guint status = soup_message_get_status(message.get());
  if (status < 200 || status > 299) {
    problem = "was answered with HTTP status " + std::to_string(status);
    return {};
  }
  char buffer[16384];
  for (;;) {
    raw = nullptr;
    const gssize n = g_input_stream_read(body.get(), buffer, sizeof buffer, nullptr, &raw);
    error.reset(raw);
    if (n < 0) {
      problem = "could not be read to its end";
      return {};
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxScript) {
      problem = "is larger than 1 MiB";
      return {};
    }
  }
  return text;
}

}  // namespace

std::string ScriptOrigin(const std::string& url) {
  const GOwned<GUri, g_uri_unref> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || !g_uri_get_scheme(uri.get())) return "(no address)";
  std::string origin = g_uri_get_scheme(uri.get());
  origin += "://";
  if (const char* host = g_uri_get_host(uri.get())) origin += UrlHost(host);
  if (g_uri_get_port(uri.get()) > 0) origin += ":" + std::to_string(g_uri_get_port(uri.get()));
  return origin;
}

struct TScriptProxy::TShared {
  TReport Report;
  TScriptProxyOptions Options;
  std::mutex Mutex;
  std::condition_variable Changed;
  std::atomic<int> Connections{0};
  int Port = 0;  // set before the first connection
  // The script in use; all below under Mutex.
  enum class TLoad { None, Loading, Ready, Failed };
  unsigned Generation = 0;
  std::string Url;
  TLoad Load = TLoad::None;
  bool Retrying = false;
  std::chrono::steady_clock::time_point FailedAt;
  std::string ReportedProblem;  // the load failure last reported for this address
  std::shared_ptr<TPacScript> Script;
  std::set<std::string> ReportedFailures;  // of the script in use

  // Under Mutex.
  void StartLoad(const std::shared_ptr<TShared>& self);
  void StartLoadThread(const std::shared_ptr<TShared>& self);
  std::vector<TProxyHop> Route(const std::shared_ptr<TShared>& self, const std::string& url,
                               const std::string& host);
  void Tell(const char* event, const std::string& text) {
    if (Report) Report(event, text);
  }
};

void TScriptProxy::TShared::StartLoad(const std::shared_ptr<TShared>& self) {
  // Without a thread for the load (the system is out of them) requests go directly.
  try {
    StartLoadThread(self);
  } catch (const std::system_error&) {
    Load = TLoad::Failed;
    Retrying = false;
    FailedAt = std::chrono::steady_clock::now();
  }
}

void TScriptProxy::TShared::StartLoadThread(const std::shared_ptr<TShared>& self) {
  std::thread([self, generation = Generation, url = Url] {
    std::string problem;
    const std::string text = FetchScript(url, self->Options.LoadTimeout, problem);
    std::shared_ptr<TPacScript> script;
    if (problem.empty()) {
      script = std::make_shared<TPacScript>(text, self->Options.EvaluationBound);
      if (script->Failure() != TPacFailure::None)
        problem =
            std::string("is not a usable script (it ") + PacFailureText(script->Failure()) + ")";
    }
    std::string line;
    const char* event = "proxy-script-failed";
    // The report is made under the lock: the destructor clears it under the same lock.
    {
      const std::lock_guard lock(self->Mutex);
      if (self->Generation != generation) return;
      self->Retrying = false;
      if (problem.empty()) {
        if (!self->ReportedProblem.empty()) {
          event = "proxy-script-loaded";
          line = "proxy script from " + ScriptOrigin(url) + " loaded after all";
        }
        self->ReportedProblem.clear();
        self->Script = std::move(script);
        self->ReportedFailures.clear();
        self->Load = TLoad::Ready;
      } else {
        if (problem != self->ReportedProblem)
          line = "proxy script from " + ScriptOrigin(url) + " " + problem + "; requests go direct";
        self->ReportedProblem = problem;
        self->Load = TLoad::Failed;
        self->FailedAt = std::chrono::steady_clock::now();
      }
      // Told before any waiting request goes on, so the line comes before its pages.
      if (!line.empty()) self->Tell(event, line);
    }
    self->Changed.notify_all();
  }).detach();
}

TScriptProxy::TScriptProxy(TReport report, TScriptProxyOptions options)
    : FShared(std::make_shared<TShared>()) {
  FShared->Report = std::move(report);
  FShared->Options = options;
  TFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 64) != 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(FWake, O_CLOEXEC) != 0)
    return;
  FListenFd = fd.Release();
  FShared->Port = ntohs(address.sin_port);
  try {
    FAcceptor = std::thread([this] { Accept(); });
  } catch (const std::system_error&) {
    close(FListenFd);
    FListenFd = -1;
    return;
  }
  FPort = FShared->Port;
}

TScriptProxy::~TScriptProxy() {
  if (FAcceptor.joinable()) {
    const char stop = 's';
    if (write(FWake[1], &stop, 1) != 1) {
    }
    FAcceptor.join();
  }
  for (int fd : {FListenFd, FWake[0], FWake[1]})
    if (fd >= 0) close(fd);
  // Running loads and connections hold the shared state and end on their own; a load still
  // running reports nothing once the script is dropped.
  const std::lock_guard lock(FShared->Mutex);
  ++FShared->Generation;
  FShared->Report = nullptr;
}

void TScriptProxy::UseScript(const std::string& url) {
  {
    const std::lock_guard lock(FShared->Mutex);
    ++FShared->Generation;
    FShared->Script.reset();
    FShared->ReportedFailures.clear();
    FShared->ReportedProblem.clear();
    FShared->Retrying = false;
    FShared->Url = url;
    FShared->Load = url.empty() ? TShared::TLoad::None : TShared::TLoad::Loading;
    if (!url.empty()) FShared->StartLoad(FShared);
  }
  FShared->Changed.notify_all();
}

std::vector<TProxyHop> TScriptProxy::Route(const std::string& url, const std::string& host) {
  return FShared->Route(FShared, url, host);
}

std::vector<TProxyHop> TScriptProxy::TShared::Route(const std::shared_ptr<TShared>& self,
                                                    const std::string& url,
                                                    const std::string& host) {
  const std::vector<TProxyHop> direct{TProxyHop{}};
  TShared& s = *this;
  std::unique_lock lock(s.Mutex);
  if (s.Load == TShared::TLoad::Failed && !s.Retrying &&
      std::chrono::steady_clock::now() - s.FailedAt >= s.Options.RetryAfter) {
    // Another try in the background; requests go on directly meanwhile.
    s.Retrying = true;
    s.StartLoad(self);
  }
  s.Changed.wait_for(lock, s.Options.LoadTimeout + 5s,
                     [&] { return s.Load != TShared::TLoad::Loading; });
  if (s.Load != TShared::TLoad::Ready || !s.Script) return direct;
  const std::shared_ptr<TPacScript> script = s.Script;
  const unsigned generation = s.Generation;
  const std::string origin = ScriptOrigin(s.Url);
  lock.unlock();

  const TPacScript::TAnswer answer = script->FindProxy(url, host);
  std::vector<TProxyHop> hops;
  std::string failure;
  if (!answer.Text)
    failure = PacFailureText(answer.Failure);
  else if ((hops = ReadPacAnswer(*answer.Text)).empty())
    failure = "answered no usable route";
  if (failure.empty()) return hops;
  lock.lock();
  if (generation == s.Generation && s.ReportedFailures.insert(failure).second)
    s.Tell("proxy-script-failed",
           "proxy script from " + origin + " " + failure + "; requests it fails for go direct");
  return direct;
}

namespace {

// Carries one connection on a thread of its own.
void ServeConnection(const std::shared_ptr<TScriptProxy::TShared>& shared, TFd client) {
  std::thread([shared, fd = std::move(client)]() {
    SetIoTimeouts(fd.get());
    std::string head;
    std::string rest;
    TRequest request;
    if (ReadHead(fd.get(), head, rest)) {
      if (!ParseRequest(head, request)) {
        SendStatus(fd.get(), "400 Bad Request");
      } else {
        bool carried = false;
        for (const TProxyHop& hop : shared->Route(shared, request.ScriptUrl, request.Host)) {
          // A script that names this proxy itself would send the request round in circles.
          if (hop.Kind != TProxyHop::TKind::Direct && hop.Port == shared->Port &&
              IsLoopbackName(hop.Host))
            continue;
          TFd upstream = OpenHop(hop, request);
          if (!upstream) continue;
          carried = true;
          const bool viaProxy = hop.Kind == TProxyHop::TKind::Http;
          if (!request.Tunnel) {
            if (SendAll(upstream.get(), ForwardHead(request, viaProxy) + rest))
              Relay(fd.get(), upstream.get(), true);
            break;
          }
          if (viaProxy) {
            const std::string target = UrlHost(request.Host) + ":" + std::to_string(request.Port);
            std::string answer;
            std::string early;
            if (!SendAll(upstream.get(),
                         "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n") ||
                !ReadHead(upstream.get(), answer, early)) {
              SendStatus(fd.get(), "502 Bad Gateway");
              break;
            }
            if (StatusOf(answer) / 100 != 2) {
              SendAll(fd.get(), ClosingHead(answer));
              break;
            }
            // What the server sent right after the proxy's answer is the client's.
            if (!SendAll(fd.get(), "HTTP/1.1 200 Connection established\r\n\r\n" + early)) break;
          } else if (!SendAll(fd.get(), "HTTP/1.1 200 Connection established\r\n\r\n")) {
            break;
          }
          if (rest.empty() || SendAll(upstream.get(), rest)) Relay(fd.get(), upstream.get(), false);
          break;
        }
        if (!carried) SendStatus(fd.get(), "502 Bad Gateway");
      }
    }
    --shared->Connections;
  }).detach();
}

}  // namespace

void TScriptProxy::Accept() {
  const std::shared_ptr<TShared> shared = FShared;
  sockaddr_in self{};
  socklen_t selfLength = sizeof self;
  getsockname(FListenFd, reinterpret_cast<sockaddr*>(&self), &selfLength);
  for (;;) {
    pollfd fds[2] = {{FListenFd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    TFd client(accept4(FListenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!client || length != sizeof peer || peer.sin_family != AF_INET) continue;
    if (!PeerIsThisAccount(peer, self) || shared->Connections >= kMaxConnections) continue;
    ++shared->Connections;
    // The route is asked on the connection's own thread: a script may resolve names.
    try {
      ServeConnection(shared, std::move(client));
    } catch (const std::system_error&) {
      --shared->Connections;  // no thread for it: the connection is closed
    }
  }
}

}  // namespace quillon
