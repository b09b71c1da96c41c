#include "BridgeConfig.h"

#include <algorithm>

#include "BridgeProtocol.h"
#include "GObjectRef.h"

namespace quillon::bridge {

bool TBridgeConfig::IsAllowed(const std::string& origin) const {
  // An opaque origin serializes as "null" and is never allowed, whatever the list says.
  if (origin.empty() || origin == "null") return false;
  return std::find(AllowedOrigins.begin(), AllowedOrigins.end(), origin) != AllowedOrigins.end();
}

std::optional<TBridgeConfig> ParseBridgeConfig(GVariant* userData) {
  if (userData == nullptr || !g_variant_is_of_type(userData, G_VARIANT_TYPE(kUserDataType)))
    return std::nullopt;

  const GVariantRef version(
      g_variant_lookup_value(userData, kKeyProtocolVersion, G_VARIANT_TYPE_UINT32));
  if (!version || g_variant_get_uint32(version.get()) != kProtocolVersion) return std::nullopt;

  const GVariantRef origins(
      g_variant_lookup_value(userData, kKeyAllowedOrigins, G_VARIANT_TYPE_STRING_ARRAY));
  if (!origins) return std::nullopt;
  TBridgeConfig config;
  gsize count = 0;
  // The strings belong to the variant; only the array is freed.
  const GOwned<const gchar*, g_free> items(g_variant_get_strv(origins.get(), &count));
  for (gsize i = 0; i < count; ++i) config.AllowedOrigins.emplace_back(items.get()[i]);
  // Optional; a value of another type counts as malformed.
  if (const GVariantRef header(g_variant_lookup_value(userData, kKeyCustomHeader, nullptr));
      header) {
    if (!g_variant_is_of_type(header.get(), G_VARIANT_TYPE("(ss)"))) return std::nullopt;
    const char* name = "";
    const char* value = "";
    g_variant_get(header.get(), "(&s&s)", &name, &value);
    config.CustomHeaderName = name;
    config.CustomHeaderValue = value;
  }
  return config;
}

}  // namespace quillon::bridge
