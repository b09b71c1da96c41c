#include "FrameInspector.h"

#include "GObjectRef.h"

namespace quillon::bridge {

namespace {

WebKitScriptWorld* InspectorWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("quillon-bridge-inspector");
  return world;
}

std::string EvaluateToString(WebKitFrame* frame, const char* code) {
  const auto context = GRef<JSCContext>::Adopt(
      webkit_frame_get_js_context_for_script_world(frame, InspectorWorld()));
  if (!context) return {};
  std::string text;
  const auto value = GRef<JSCValue>::Adopt(jsc_context_evaluate(context.get(), code, -1));
  if (jsc_context_get_exception(context.get()) != nullptr) {
    jsc_context_clear_exception(context.get());
  } else if (value && jsc_value_is_string(value.get())) {
    const GCharPtr s(jsc_value_to_string(value.get()));
    text = s ? s.get() : "";
  }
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
