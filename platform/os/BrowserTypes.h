#pragma once
// Plain types of the browser component that code without the engine works with too: header
// lists of requests and responses, a download's state, the proxy and custom-header
// preferences, the compositing policy and how a web process ended. No engine header is needed
// to use them.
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
struct TDownloadItemState {
  bool InProgress = false;
  bool Complete = false;
  bool Canceled = false;  // cancelled by the operator or the program
  bool Failed = false;    // ended by an error (network, disk, existing file)
  int Percent = -1;       // 0..100, negative while the total size is unknown
  int64_t Received = 0;   // bytes so far
  std::string FullPath;   // the target file
};

// Items of the proxy type list, by index.
enum TProxyTypeIndex : int {
  ProxyDirect = 0,
  ProxyAutodetect = 1,
  ProxySystem = 2,
  ProxyFixedServers = 3,
  ProxyPacScript = 4,
};

// The ten proxy and custom-header preferences with their start values (held for the run).
struct TProxyPreferences {
  int ProxyType = ProxyDirect;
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

// How a view's web process ended: it crashed, it ran out of memory, or the program ended it.
enum class TCefTerminationStatus { TS_PROCESS_CRASHED, TS_PROCESS_OOM, TS_PROCESS_WAS_KILLED };

}  // namespace quillon
