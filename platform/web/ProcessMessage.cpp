#include "ProcessMessage.h"

namespace quillon {

TProcessMessage ToProcessMessage(WebKitUserMessage* message) {
  TProcessMessage received;
  const char* name = webkit_user_message_get_name(message);
  received.Name = name ? name : "";
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params) received.Params = GVariantRef(g_variant_ref(params));
  return received;
}

}  // namespace quillon
