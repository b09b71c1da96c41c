#pragma once
// Resolves the host of a URL to its addresses, asynchronously, with the result in the
// browser runtime's numbering of network errors.
#include <functional>
#include <string>
#include <vector>

namespace quillon {

// Result codes of ResolveHost.
enum TResolveHostCode : int {
  ResolveOk = 0,
  ErrFailed = -2,                  // the resolver failed for another reason
  ErrNameNotResolved = -105,       // the name has no address (or the lookup found nothing)
  ErrNameResolutionFailed = -137,  // the resolver itself failed (internal error)
  ErrInvalidUrl = -300,            // the text is not a URL with a host
};

using ResolveHostDone = std::function<void(int code, std::vector<std::string> addresses)>;

// An empty `url` is ignored and `done` never runs. Otherwise `done` runs once, later,
// on the window thread's main loop: code 0 with the addresses in the resolver's
// order (textual form, IPv4 and IPv6), or a negative code with no addresses. The URL
// needs a scheme and a host; an IP literal resolves to itself.
void ResolveHost(const std::string& url, ResolveHostDone done);

}  // namespace quillon
