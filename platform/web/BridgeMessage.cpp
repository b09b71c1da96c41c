/*
 * Copies a message's name and the first entry of its parameter block into a plain struct that
 * holds no reference to the GLib objects. The overload for a received message only unpacks it and
 * hands over to the other.
 */
#include "BridgeMessage.h"

#include "BridgeProtocol.h"

namespace quillon {

namespace {

// Entry 0 of an "aay" block, or nothing.
std::optional<std::string> FirstText(GVariant* params) {
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kBridgeParamsType)))
    return std::nullopt;
  // An empty list gives no text, while an entry of zero length gives an empty string.
  if (g_variant_n_children(params) == 0) return std::nullopt;
  GVariant* entry = g_variant_get_child_value(params, 0);
  gsize length = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(entry, &length, 1));
  // The bytes belong to entry, so they are copied before it is released.
  std::string text = (bytes && length > 0) ? std::string(bytes, length) : std::string();
  g_variant_unref(entry);
  return text;
}

}  // namespace

TBridgeMessage BridgeMessageOf(std::string_view name, GVariant* params) {
  return TBridgeMessage{std::string(name), FirstText(params)};
}

TBridgeMessage BridgeMessageOf(WebKitUserMessage* message) {
  if (!message) return {};
  const char* name = webkit_user_message_get_name(message);
  return BridgeMessageOf(name ? std::string_view(name) : std::string_view(),
                         webkit_user_message_get_parameters(message));
}

}  // namespace quillon
