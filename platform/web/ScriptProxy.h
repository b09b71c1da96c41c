#pragma once
// The program's own forwarding proxy for the proxy types that follow an auto-config script
// ("Autodetect" and "PAC script"): WebKit's network session is pointed at it, and for each
// request it asks the script which way to go and carries the request there: directly,
// through an HTTP proxy (plain requests and CONNECT) or through a SOCKS4 or SOCKS5 server,
// trying the answer's items in order until one connects.
//
// It listens on 127.0.0.1 only, at a port the kernel picks, and serves only connections whose
// other end belongs to this account (the socket's owner in /proc/net/tcp); others are closed
// unread. Its threads are its own: one accepting, one per connection, one per script load;
// nothing runs on the window thread.
//
// A script that cannot be loaded, throws, runs longer than its bound or answers nothing
// usable sends requests directly; each such failure is reported once through `report`.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ProxyHop.h"

namespace quillon {

struct TScriptProxyOptions {
  std::chrono::milliseconds EvaluationBound{1000};  // each run of script code
  std::chrono::seconds LoadTimeout{10};             // fetching the script
  std::chrono::seconds RetryAfter{60};              // another try after a failed load
};

class TScriptProxy {
 public:
  // Gets a support-log event name and its line (English; the script's origin, never its
  // address, which may carry a token). Called on the proxy's threads.
  using TReport = std::function<void(std::string_view event, std::string_view text)>;

  explicit TScriptProxy(TReport report, TScriptProxyOptions options = TScriptProxyOptions());
  ~TScriptProxy();
  TScriptProxy(const TScriptProxy&) = delete;
  TScriptProxy& operator=(const TScriptProxy&) = delete;

  // The port on 127.0.0.1, 0 when it could not listen.
  int Port() const { return FPort; }

  // Loads the script at url (http, https or file) for every request from now on; requests
  // wait for the load (at most its time-out), then go directly if it failed. An empty url
  // drops the script: every request goes directly.
  void UseScript(const std::string& url);

  // The hops for a request, as a connection gets them: url as the script sees it ("http://h/p",
  // "https://h/" for a tunnel), host without port. Any thread.
  std::vector<TProxyHop> Route(const std::string& url, const std::string& host);

  struct TShared;

 private:
  void Accept();

  std::shared_ptr<TShared> FShared;
  int FListenFd = -1;
  int FWake[2] = {-1, -1};
  int FPort = 0;
  std::thread FAcceptor;
};

// The origin of an address for the support log ("http://host:port"), or "(no address)".
std::string ScriptOrigin(const std::string& url);

}  // namespace quillon
