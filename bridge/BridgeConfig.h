#pragma once
// What the program tells the extension when a web process starts.
#include <glib.h>

#include <optional>
#include <string>
#include <vector>

namespace quillon::bridge {

struct TBridgeConfig {
  // Origins whose frames may send bridge messages, in self.origin form.
  std::vector<std::string> AllowedOrigins;
  // The custom header pages add from their first request on (empty: none).
  std::string CustomHeaderName;
  std::string CustomHeaderValue;

  bool IsAllowed(const std::string& origin) const;
};

// Reads the initialization user data; nothing when it is missing, malformed or of another
// protocol version.
std::optional<TBridgeConfig> ParseBridgeConfig(GVariant* userData);

}  // namespace quillon::bridge
