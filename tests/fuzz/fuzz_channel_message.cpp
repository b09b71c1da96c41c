// Reading a bridge message from a page's channel as it arrives from a web process. Input: the
// message's bytes (the packets' contents put together). Anything read has a known command name
// and, written again as the page writes it, reads back the same.
#include <string>
#include <string_view>

#include "ChannelMessage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<quillon::TChannelMessage> read = quillon::ReadChannelMessage(bytes);
  if (!read) return 0;
  const quillon::TBridgeMessage& message = read->Message;
  bool known = false;
  for (const auto& command : quillon::bridge::kCommands)
    known = known || message.Name == command.Message;
  FUZZ_CHECK(known);
  // Written again with the text it carried: one entry, or an empty list.
  GVariant* params = nullptr;
  if (message.Text) {
    GVariant* entry = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, message.Text->data(),
                                                message.Text->size(), 1);
    params = g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, &entry, 1);
  } else {
    params = g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, nullptr, 0);
  }
  std::string again;
  for (const std::string& packet :
       quillon::ChannelPackets(message.Name.c_str(), read->MainOrigin, params))
    again += packet.substr(1);
  const std::optional<quillon::TChannelMessage> reread = quillon::ReadChannelMessage(again);
  FUZZ_CHECK(reread.has_value());
  FUZZ_CHECK(reread->Message.Name == message.Name);
  FUZZ_CHECK(reread->Message.Text == message.Text);
  FUZZ_CHECK(reread->MainOrigin == read->MainOrigin);
  return 0;
}
