#include "FrameInspector.h"

#include <string>
#include <string_view>

#include "GObjectRef.h"

namespace quillon::bridge {

namespace {

// Where our world keeps a document's origin once read: "<origin> <address>". Pages cannot see
// or change our world's global object.
constexpr const char* kKeptOrigin = "quillonDocumentOrigin";

WebKitScriptWorld* InspectorWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("quillon-bridge-inspector");
  return world;
}

GRef<JSCContext> InspectorContext(WebKitFrame* frame) {
  return GRef<JSCContext>::Adopt(
      webkit_frame_get_js_context_for_script_world(frame, InspectorWorld()));
}

std::string ToString(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_string(value)) return {};
  const GCharPtr s(jsc_value_to_string(value));
  return s ? s.get() : "";
}

GRef<JSCValue> Evaluate(JSCContext* context, const char* code) {
  auto value = GRef<JSCValue>::Adopt(jsc_context_evaluate(context, code, -1));
  if (jsc_context_get_exception(context) != nullptr) {
    jsc_context_clear_exception(context);
    return {};
  }
  return value;
}

std::string EvaluateToString(WebKitFrame* frame, const char* code) {
  const auto context = InspectorContext(frame);
  if (!context) return {};
  const auto value = Evaluate(context.get(), code);
  return ToString(value.get());
}

}  // namespace

std::string CurrentDocumentOrigin(WebKitFrame* frame) {
  const auto context = InspectorContext(frame);
  if (!context) return {};
  // Reading self.origin compiles a script each time, the largest part of a page call's cost.
  // A document keeps its origin for life and has a global object of its own in our world, so
  // the first reading is kept on that object, with the frame's address as it was then: should
  // the engine ever hand a new document the old global object, the address tells.
  const char* address = webkit_frame_get_uri(frame);
  const std::string_view uri = address != nullptr ? address : "";
  const auto kept = GRef<JSCValue>::Adopt(jsc_context_get_value(context.get(), kKeptOrigin));
  const std::string entry = ToString(kept.get());
  const std::size_t space = entry.find(' ');
  if (space != std::string::npos && std::string_view(entry).substr(space + 1) == uri)
    return entry.substr(0, space);

  const auto value = Evaluate(context.get(), "self.origin");
  std::string origin = ToString(value.get());
  if (origin.empty() || origin.find(' ') != std::string::npos) return origin;
  const std::string keep = origin + ' ' + std::string(uri);
  const auto stored = GRef<JSCValue>::Adopt(jsc_value_new_string(context.get(), keep.c_str()));
  jsc_context_set_value(context.get(), kKeptOrigin, stored.get());
  return origin;
}

std::string FrameName(WebKitFrame* frame) {
  return EvaluateToString(frame, "window.name");
}

}  // namespace quillon::bridge
