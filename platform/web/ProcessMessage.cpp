/*
 * Translates between WebKit user messages and the program's own message type, and sends the
 * replies. ToProcessMessage keeps a reference to the original message, which ReplyWithChannel
 * later needs to answer. The two readers at the end check the parameter type before unpacking and
 * return nothing on a mismatch.
 */
#include "ProcessMessage.h"

#include <gio/gunixfdlist.h>

#include "BridgeProtocol.h"

namespace quillon {

TProcessMessage ToProcessMessage(WebKitUserMessage* message) {
  TProcessMessage received;
  const char* name = webkit_user_message_get_name(message);
  received.Name = name ? name : "";
  GVariant* params = webkit_user_message_get_parameters(message);
  // The getter only lends the parameters, so a reference is taken for the received message to own.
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
  // Reached with null for a negative fd and also when the descriptor could not be added to the
  // list; the page gets an answer without parameters either way.
  if (answer == nullptr) answer = webkit_user_message_new(bridge::kMsgHello, nullptr);
  webkit_user_message_send_reply(hello.Source.get(), answer);
}

void ReplyDone(const GRef<WebKitUserMessage>& message) {
  if (!message) return;
  webkit_user_message_send_reply(
      message.get(), webkit_user_message_new(webkit_user_message_get_name(message.get()), nullptr));
}

std::optional<std::string> RefusedOrigin(const TProcessMessage& message) {
  GVariant* params = message.Params.get();
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kRefusedParamsType)))
    return std::nullopt;
  const char* origin = nullptr;
  // "&s" borrows the text from params, hence the copy into a string on return.
  g_variant_get(params, "(&s)", &origin);
  return std::string(origin ? origin : "");
}

std::optional<std::pair<std::string, std::size_t>> TooLongCall(const TProcessMessage& message) {
  GVariant* params = message.Params.get();
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kTooLongParamsType)))
    return std::nullopt;
  const char* name = nullptr;
  guint64 size = 0;
  g_variant_get(params, "(&st)", &name, &size);
  // Only a name the bridge knows is repeated in the log.
  std::string known = "(unknown)";
  // An unlisted name leaves "(unknown)" in place, while the size is still reported.
  for (const bridge::TCommand& command : bridge::kCommands)
    if (name && bridge::IsMessage(name, command.Message)) known = command.Message;
  return std::make_pair(known, static_cast<std::size_t>(size));
}

}  // namespace quillon
