#include "BridgeConfig.h"

#include <algorithm>

#include "BridgeProtocol.h"

namespace quillon::bridge {

bool BridgeConfig::IsAllowed(const std::string& origin) const {
  // An opaque origin serializes as "null" and is never allowed, whatever the list says.
  if (origin.empty() || origin == "null") return false;
  return std::find(allowedOrigins.begin(), allowedOrigins.end(), origin) != allowedOrigins.end();
}

std::optional<BridgeConfig> ParseBridgeConfig(GVariant* userData) {
  if (userData == nullptr || !g_variant_is_of_type(userData, G_VARIANT_TYPE(kUserDataType)))
    return std::nullopt;

  GVariant* version = g_variant_lookup_value(userData, kKeyProtocolVersion, G_VARIANT_TYPE_UINT32);
  if (version == nullptr) return std::nullopt;
  const bool sameVersion = g_variant_get_uint32(version) == kProtocolVersion;
  g_variant_unref(version);
  if (!sameVersion) return std::nullopt;

  GVariant* origins =
      g_variant_lookup_value(userData, kKeyAllowedOrigins, G_VARIANT_TYPE_STRING_ARRAY);
  if (origins == nullptr) return std::nullopt;
  BridgeConfig config;
  gsize count = 0;
  const gchar** items = g_variant_get_strv(origins, &count);
  for (gsize i = 0; i < count; ++i) config.allowedOrigins.emplace_back(items[i]);
  g_free(items);
  g_variant_unref(origins);
  return config;
}

}  // namespace quillon::bridge
