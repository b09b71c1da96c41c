#include "ProcessMessage.h"

#include <gio/gunixfdlist.h>

#include "BridgeProtocol.h"

namespace quillon {

TProcessMessage ToProcessMessage(WebKitUserMessage* message) {
  TProcessMessage received;
  const char* name = webkit_user_message_get_name(message);
  received.Name = name ? name : "";
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params) received.Params = GVariantRef(g_variant_ref(params));
  received.Source = GRef<WebKitUserMessage>::Retain(message);
  return received;
}

void ReplyWithChannel(const TProcessMessage& hello, int fd) {
  if (!hello.Source) return;
  WebKitUserMessage* answer = nullptr;
  if (fd >= 0) {
    const auto fds = GRef<GUnixFDList>::Adopt(g_unix_fd_list_new());
    const gint index = g_unix_fd_list_append(fds.get(), fd, nullptr);
    if (index >= 0)
      answer = webkit_user_message_new_with_fd_list(
          bridge::kMsgHello, g_variant_new(bridge::kHelloReplyType, index), fds.get());
  }
  if (answer == nullptr) answer = webkit_user_message_new(bridge::kMsgHello, nullptr);
  webkit_user_message_send_reply(hello.Source.get(), answer);
}

}  // namespace quillon
