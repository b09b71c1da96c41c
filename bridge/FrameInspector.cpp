#include "FrameInspector.h"

namespace quillon::bridge {

namespace {

WebKitScriptWorld* InspectorWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("quillon-bridge-inspector");
  return world;
}

std::string EvaluateToString(WebKitFrame* frame, const char* code) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, InspectorWorld());
  if (context == nullptr) return {};
  std::string text;
  JSCValue* value = jsc_context_evaluate(context, code, -1);
  if (jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context);
  } else if (value != nullptr && jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  if (value != nullptr) g_object_unref(value);
  g_object_unref(context);
  return text;
}

}  // namespace

std::string CurrentDocumentOrigin(WebKitFrame* frame) {
  return EvaluateToString(frame, "self.origin");
}

std::string FrameName(WebKitFrame* frame) {
  return EvaluateToString(frame, "window.name");
}

}  // namespace quillon::bridge
