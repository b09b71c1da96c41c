#pragma once
// One way a request may go, as an auto-config script's answer names it, and the reading of
// such an answer ("PROXY host:port; SOCKS5 host:port; DIRECT").
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TProxyHop {
  enum class TKind { Direct, Http, Socks4, Socks5 };
  TKind Kind = TKind::Direct;
  std::string Host;  // without brackets
  int Port = 0;
  bool operator==(const TProxyHop&) const = default;
};

// The usable items of the answer in order: DIRECT; PROXY or HTTP (port 80 when none is
// given); SOCKS or SOCKS4, SOCKS5 (port 1080). Keywords in any case; items of other kinds
// (HTTPS, QUIC), with a bad port or without a host are left out. Empty: nothing usable.
std::vector<TProxyHop> ReadPacAnswer(std::string_view answer);

// "DIRECT", "PROXY host:port", ... for messages and tests.
std::string HopText(const TProxyHop& hop);

}  // namespace quillon
