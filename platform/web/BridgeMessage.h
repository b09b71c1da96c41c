#pragma once
// A bridge message as the view receives it from a page's web process: its name and the text
// at index 0 of its argument list (see BridgeProtocol.h for the format).
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

struct TBridgeMessage {
  std::string Name;
  // The argument list's entry at index 0; nothing when the list is empty. Entries beyond
  // index 0 are not kept.
  std::optional<std::string> Text;
};

// Reads a received user message. A parameter block that is missing or not of type "aay"
// counts as an empty argument list. The text is taken whole by its length, NUL bytes
// included, and is not otherwise checked.
TBridgeMessage BridgeMessageOf(WebKitUserMessage* message);
// The same for a name and parameter block already taken from a message.
TBridgeMessage BridgeMessageOf(std::string_view name, GVariant* params);

}  // namespace quillon
