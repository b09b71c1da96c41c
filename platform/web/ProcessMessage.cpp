#include "ProcessMessage.h"

namespace quillon {

namespace {

std::string BytesOf(GVariant* value) {
  gsize length = 0;
  auto* data = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
  return data ? std::string(data, length) : std::string();
}

}  // namespace

std::vector<std::string> TextsOf(GVariant* params) {
  std::vector<std::string> texts;
  if (!params) return texts;
  if (g_variant_is_of_type(params, G_VARIANT_TYPE_STRING)) {
    texts.emplace_back(g_variant_get_string(params, nullptr));
  } else if (g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING)) {
    texts.push_back(BytesOf(params));
  } else if (g_variant_is_of_type(params, G_VARIANT_TYPE_STRING_ARRAY) ||
             g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING_ARRAY)) {
    const bool bytes = g_variant_is_of_type(params, G_VARIANT_TYPE_BYTESTRING_ARRAY);
    const gsize n = g_variant_n_children(params);
    for (gsize i = 0; i < n; ++i) {
      GVariant* child = g_variant_get_child_value(params, i);
      texts.push_back(bytes ? BytesOf(child) : std::string(g_variant_get_string(child, nullptr)));
      g_variant_unref(child);
    }
  }
  return texts;
}

TProcessMessage ToProcessMessage(WebKitUserMessage* message) {
  TProcessMessage received;
  const char* name = webkit_user_message_get_name(message);
  received.Name = name ? name : "";
  GVariant* params = webkit_user_message_get_parameters(message);
  if (params) received.Params = GVariantRef(g_variant_ref(params));
  received.Args = TextsOf(params);
  return received;
}

}  // namespace quillon
