// Reading a bridge message's parameter block as it arrives from a web process. Input: the
// block's serialised bytes, read as type "aay" (GLib checks untrusted serialised data). The
// text is the first entry's bytes, whole, or nothing for an empty list.
#include "BridgeMessage.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* params = g_variant_ref_sink(
      g_variant_new_from_bytes(G_VARIANT_TYPE(quillon::bridge::kBridgeParamsType), bytes, FALSE));
  const quillon::TBridgeMessage message = quillon::BridgeMessageOf("name", params);
  FUZZ_CHECK(message.Name == "name");
  FUZZ_CHECK(message.Text.has_value() == (g_variant_n_children(params) > 0));
  if (message.Text) {
    GVariant* first = g_variant_get_child_value(params, 0);
    FUZZ_CHECK(*message.Text == std::string(static_cast<const char*>(g_variant_get_data(first)),
                                            g_variant_get_size(first)));
    g_variant_unref(first);
  }
  FUZZ_CHECK(!quillon::BridgeMessageOf("x", nullptr).Text);
  g_variant_unref(params);
  g_bytes_unref(bytes);
  return 0;
}
