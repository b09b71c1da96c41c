#pragma once
// A bridge message as the program receives it from a page's web process: its name and the text
// at index 0 of its argument list (see BridgeProtocol.h for the format), and the one reader of
// that argument list.
#include <glib.h>

#include <optional>
#include <string>
#include <string_view>

#include "BridgeProtocol.h"

namespace quillon {

struct TBridgeMessage {
  std::string Name;
  // The argument list's entry at index 0; nothing when the list is empty. Entries beyond
  // index 0 are not kept.
  std::optional<std::string> Text;
};

// Reads a message's name and parameter block. A block that is missing or not of type "aay"
// counts as an empty argument list. The text is taken whole by its length, NUL bytes
// included, and is not otherwise checked.
inline TBridgeMessage BridgeMessageOf(std::string_view name, GVariant* params) {
  TBridgeMessage message{std::string(name), std::nullopt};
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kBridgeParamsType)) ||
      g_variant_n_children(params) == 0)
    return message;
  GVariant* entry = g_variant_get_child_value(params, 0);
  gsize length = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(entry, &length, 1));
  message.Text = (bytes && length > 0) ? std::string(bytes, length) : std::string();
  g_variant_unref(entry);
  return message;
}

}  // namespace quillon
