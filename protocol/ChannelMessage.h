#pragma once
// A bridge message on a page's channel (see "Channel" in BridgeProtocol.h): how the page cuts
// one into packets and how the program reads one back. Header only, GLib only.
#include <glib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BridgeMessage.h"
#include "BridgeProtocol.h"

namespace quillon {

// A bridge message read from a channel, with the origin the page's main frame showed when the
// page made the call.
struct TChannelMessage {
  TBridgeMessage Message;
  std::string MainOrigin;
};

// The packets of one message: name, the main frame's origin and params (type "aay"; a
// reference is taken over). Nothing when the message would exceed
// kChannelMaxMessageBytes or params is not of type "aay". messageBytes (optional) receives the
// message's size, also when it is too long.
// params: a floating reference, or a full one the caller hands over.
inline std::vector<std::string> ChannelPackets(const char* name, const std::string& mainOrigin,
                                               GVariant* params,
                                               std::size_t* messageBytes = nullptr) {
  std::vector<std::string> packets;
  if (messageBytes != nullptr) *messageBytes = 0;
  if (params == nullptr) return packets;
  g_variant_take_ref(params);
  if (g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kBridgeParamsType))) {
    GVariant* message = g_variant_ref_sink(
        g_variant_new_variant(g_variant_new("(ss@aay)", name, mainOrigin.c_str(), params)));
    const std::size_t size = g_variant_get_size(message);
    if (messageBytes != nullptr) *messageBytes = size;
    const auto* bytes = static_cast<const char*>(g_variant_get_data(message));
    if (size <= bridge::kChannelMaxMessageBytes) {
      std::size_t at = 0;
      do {
        const std::size_t length = std::min(bridge::kChannelChunkBytes, size - at);
        std::string packet(
            1, static_cast<char>(at + length < size ? bridge::kChunkMore : bridge::kChunkLast));
        packet.append(bytes + at, length);
        packets.push_back(std::move(packet));
        at += length;
      } while (at < size);
    }
    g_variant_unref(message);
  }
  g_variant_unref(params);
  return packets;
}

// Reads the bytes of one whole message (the packets' contents without their first bytes).
// Nothing for bytes that do not read as a variant holding a kChannelMessageType, or a name not in
// kCommands. The bytes may come from anywhere: GLib reads serialized data of any content safely.
inline std::optional<TChannelMessage> ReadChannelMessage(std::string_view bytes) {
  if (bytes.size() > bridge::kChannelMaxMessageBytes) return std::nullopt;
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GVariant* boxed =
      g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARIANT, data, FALSE));
  g_bytes_unref(data);
  GVariant* message = g_variant_get_variant(boxed);
  g_variant_unref(boxed);
  std::optional<TChannelMessage> read;
  if (!g_variant_is_of_type(message, G_VARIANT_TYPE(bridge::kChannelMessageType))) {
    g_variant_unref(message);
    return read;
  }
  const char* name = nullptr;
  const char* origin = nullptr;
  GVariant* params = nullptr;
  g_variant_get(message, "(&s&s@aay)", &name, &origin, &params);
  for (const bridge::TCommand& command : bridge::kCommands)
    if (bridge::IsMessage(name, command.Message))
      read = TChannelMessage{BridgeMessageOf(name, params), origin};
  g_variant_unref(params);
  g_variant_unref(message);
  return read;
}

}  // namespace quillon
