#pragma once
// Plain types of the browser component that code without the engine works with too: header
// lists of requests and responses, a download's state, the proxy and custom-header
// preferences and the compositing policy. No engine header is needed to use them.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Scheme of a fixed proxy server.
enum TCefProxyScheme { psHTTP, psSOCKS4, psSOCKS5 };

namespace quillon {

// Header lines as (name, value), in order; a repeated name repeats.
using THeaderPairs = std::vector<std::pair<std::string, std::string>>;

struct TResourceHeaders {
  std::string Url;
  THeaderPairs Headers;
};

// State of a download item as reported after each change.
struct DownloadItemState {
  bool inProgress = false;
  bool complete = false;
  bool canceled = false;  // cancelled by the operator or the program
  bool failed = false;    // ended by an error (network, disk, existing file)
  int percent = -1;       // 0..100, negative while the total size is unknown
  int64_t received = 0;   // bytes so far
  std::string fullPath;   // the target file
};

// Items of the proxy type list, by index.
enum ProxyTypeIndex : int {
  kProxyDirect = 0,
  kProxyAutodetect = 1,
  kProxySystem = 2,
  kProxyFixedServers = 3,
  kProxyPacScript = 4,
};

// The ten proxy and custom-header preferences with their start values (held for the run).
struct ProxyPreferences {
  int ProxyType = kProxyDirect;
  TCefProxyScheme ProxyScheme = psHTTP;
  std::string ProxyServer;
  int ProxyPort = 80;
  std::string ProxyUsername;
  std::string ProxyPassword;
  std::string ProxyScriptURL;
  std::string ProxyByPassList;
  std::string CustomHeaderName;
  std::string CustomHeaderValue;
};

// How pages are composited: Never draws without the GPU.
enum class TAccelerationPolicy { OnDemand, Always, Never };

// The engine's sandbox around its web processes: on, turned off by the installation, or asked
// for where it cannot start (no views are made then: the engine would end the program).
enum class TEngineSandbox { On, Off, Unavailable };

}  // namespace quillon
