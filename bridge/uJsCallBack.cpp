#include "uJsCallBack.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "BridgeProtocol.h"
#include "FrameInspector.h"
#include "GObjectRef.h"
#include "PageChannel.h"
#include "PageState.h"
#include "PageText.h"

namespace quillon::bridge {

// The script's value is the parenthesised function, which InstallInFrame gets back from the
// evaluation and calls. An existing myextension object is kept and just has its function replaced.
const char* const kExtensionSource =
    "var myextension;if (!myextension)  myextension = {};"
    "(function(delphicallback) {  myextension.delphicallback = function(cmdid,sjson) {"
    "    delphicallback(cmdid,sjson);  };})";

namespace {

// Where a native function was installed; freed when the script engine collects it.
struct TCallSite {
  // Not owned: the handler outlives the call sites.
  TTestExtensionHandler* Handler;
  // Weak, so that a function kept by script does not keep its page or frame alive. GObject records
  // the address of a GWeakRef, so the struct must stay where it was allocated.
  GWeakRef Page;
  GWeakRef Frame;
};

void FreeCallSite(gpointer data) {
  auto* site = static_cast<TCallSite*>(data);
  // Both references must be cleared before the memory goes, or GObject would later write into a
  // freed struct.
  g_weak_ref_clear(&site->Page);
  g_weak_ref_clear(&site->Frame);
  delete site;
}

void OnNativeCall(GPtrArray* arguments, gpointer data) {
  auto* site = static_cast<TCallSite*>(data);
  // The weak references yield strong ones, or null when the object is gone; holding them here
  // keeps page and frame alive until Execute returns.
  const auto page =
      GRef<WebKitWebPage>::Adopt(static_cast<WebKitWebPage*>(g_weak_ref_get(&site->Page)));
  const auto frame =
      GRef<WebKitFrame>::Adopt(static_cast<WebKitFrame*>(g_weak_ref_get(&site->Frame)));
  site->Handler->Execute(kFunctionName, page.get(), frame.get(), arguments);
}

// The message's argument list, or nothing when the text cannot be handed over whole.
GVariant* ArgumentList(const TCommand& command, JSCValue* sjson) {
  // A command without text sends an empty list and ignores sjson. That differs from a list with
  // one empty text, which a text command sends when sjson is missing or not a string.
  if (!command.CarriesText) return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, nullptr, 0);
  const std::optional<std::string> text = StringArgumentText(sjson);
  if (!text) return nullptr;
  // Built from pointer and length, so a NUL byte inside the text does not cut it short.
  GVariant* entry = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text->data(), text->size(), 1);
  return g_variant_new_array(G_VARIANT_TYPE_BYTESTRING, &entry, 1);
}

// Tells the program once per page and origin that a call from origin was refused.
void SendRefused(WebKitWebPage* page, const std::string& origin) {
  TPageState* state = TPageState::Of(page);
  // FirstRefusal also records the origin, so it must be asked just once per refusal.
  if (state == nullptr || !state->FirstRefusal(origin)) return;
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kMsgRefused, g_variant_new(kRefusedParamsType, origin.c_str())),
      nullptr, nullptr, nullptr);
}

// The page's main frame: the calling frame when it is the main one, else the first frame the
// page state knows, else the engine's answer (deprecated, as frames may live in other
// processes elsewhere; in this engine they never do).
GRef<WebKitFrame> MainFrame(WebKitWebPage* page, WebKitFrame* frame) {
  if (frame != nullptr && webkit_frame_is_main_frame(frame))
    return GRef<WebKitFrame>::Retain(frame);
  if (TPageState* state = TPageState::Of(page)) {
    std::vector<GRef<WebKitFrame>> frames = state->LiveFrames();
    if (!frames.empty() && webkit_frame_is_main_frame(frames.front().get()))
      return std::move(frames.front());
  }
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return GRef<WebKitFrame>::Retain(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The script context of the document the page's main frame shows now.
GRef<JSCContext> MainDocument(WebKitWebPage* page, WebKitFrame* frame) {
  const GRef<WebKitFrame> main = MainFrame(page, frame);
  if (!main) return {};
  return GRef<JSCContext>::Adopt(webkit_frame_get_js_context(main.get()));
}

// Each main-frame document says hello by the time it has been parsed, even one without script.
void OnDocumentLoaded(WebKitWebPage* page, gpointer) {
  if (TPageChannel* channel = TPageChannel::Of(page))
    channel->DocumentShown(MainDocument(page, nullptr).get());
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  TPageState::Attach(page);
  TPageChannel::Attach(page);
  g_signal_connect(page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
}

void OnWindowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame,
                           gpointer handler) {
  if (TPageState* state = TPageState::Of(page)) state->RememberFrame(frame);
  // A new document of the main frame says hello before its first script runs.
  if (webkit_frame_is_main_frame(frame))
    if (TPageChannel* channel = TPageChannel::Of(page))
      channel->DocumentShown(MainDocument(page, frame).get());
  static_cast<TTestExtensionHandler*>(handler)->InstallInFrame(page, frame);
}

}  // namespace

std::optional<int> EngineInteger(JSCValue* value) {
  if (value == nullptr || !jsc_value_is_number(value)) return std::nullopt;
  const double d = jsc_value_to_double(value);
  if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
  // The range is tested before the cast, because converting a double that does not fit an int is
  // undefined. 2147483647 passes, 2147483648 does not.
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  // -0 compares equal to 0, so the sign bit is what tells them apart.
  if (d == 0 && std::signbit(d)) return std::nullopt;
  return static_cast<int>(d);
}

std::optional<std::string> TTestExtensionHandler::CallerOrigin(WebKitWebPage* page,
                                                               WebKitFrame* frame) const {
  // The call must come from the document the frame shows now: a function kept from an
  // earlier document of the frame acts for nobody.
  JSCContext* calling = jsc_context_get_current();
  // The engine hands out one JSCContext object per script context, so comparing pointers compares
  // documents. The current context is borrowed and must not be adopted, while the frame's context
  // comes with a reference.
  const auto current = GRef<JSCContext>::Adopt(webkit_frame_get_js_context(frame));
  const bool sameDocument = calling != nullptr && calling == current.get();
  if (!sameDocument) return std::nullopt;
  std::string origin = CurrentDocumentOrigin(frame);
  if (FConfig.IsAllowed(origin)) return origin;
  SendRefused(page, origin);
  return std::nullopt;
}

bool TTestExtensionHandler::Execute(std::string_view name, WebKitWebPage* page, WebKitFrame* frame,
                                    GPtrArray* arguments) const {
  if (name != kFunctionName) return false;

  auto argument = [arguments](guint i) {
    return arguments != nullptr && i < arguments->len ? static_cast<JSCValue*>(arguments->pdata[i])
                                                      : nullptr;
  };
  const std::optional<int> cmdid = EngineInteger(argument(0));
  if (!cmdid) return true;
  const TCommand* command = FindCommand(*cmdid);
  if (command == nullptr) return true;
  if (page == nullptr || frame == nullptr) return true;
  const std::optional<std::string> origin = CallerOrigin(page, frame);
  if (!origin) return true;

  GVariant* params = ArgumentList(*command, argument(1));
  if (params == nullptr) return true;
  TPageChannel* channel = TPageChannel::Of(page);
  if (channel == nullptr) {
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(command->Message, params),
                                         nullptr, nullptr, nullptr);
    return true;
  }
  // The program also checks the main frame's origin as it was at the call: a message that
  // reaches it before it has seen the main frame move on is still judged rightly.
  const GRef<WebKitFrame> main = MainFrame(page, frame);
  const std::string mainOrigin =
      main.get() == frame ? *origin : (main ? CurrentDocumentOrigin(main.get()) : std::string());
  // The calling document is the frame's current one (CallerOrigin checked it): for a call of
  // the main frame no further look-up.
  GRef<JSCContext> mainDocument;
  if (main && main.get() != frame)
    mainDocument = GRef<JSCContext>::Adopt(webkit_frame_get_js_context(main.get()));
  JSCContext* document = main.get() == frame ? jsc_context_get_current() : mainDocument.get();
  channel->Send(*command, params, mainOrigin, document);
  return true;
}

void TTestExtensionHandler::InstallInFrame(WebKitWebPage* page, WebKitFrame* frame) {
  const auto context = GRef<JSCContext>::Adopt(webkit_frame_get_js_context(frame));
  if (!context) return;
  const auto install =
      GRef<JSCValue>::Adopt(jsc_context_evaluate(context.get(), kExtensionSource, -1));
  if (install && jsc_value_is_function(install.get())) {
    // The native function takes over the site: the engine calls FreeCallSite when it drops the
    // function, so nothing here deletes it.
    auto* site = new TCallSite{this, {}, {}};
    g_weak_ref_init(&site->Page, page);
    g_weak_ref_init(&site->Frame, frame);
    const auto native = GRef<JSCValue>::Adopt(jsc_value_new_function_variadic(
        context.get(), nullptr, G_CALLBACK(OnNativeCall), site, FreeCallSite, G_TYPE_NONE));
    // Hands the native function to the page's script; its result is of no use.
    GRef<JSCValue>::Adopt(
        jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  }
  // Covers both the evaluation and the call above, so that a script error from the installation
  // does not stay pending in the page's context.
  if (jsc_context_get_exception(context.get()) != nullptr)
    jsc_context_clear_exception(context.get());
}

bool RegisterPageExtension(WebKitWebExtension* extension, GVariant* userData) {
  std::optional<TBridgeConfig> config = ParseBridgeConfig(userData);
  if (!config) {
    GVariant* params = g_variant_new(kErrorParamsType, kErrorText);
    webkit_web_extension_send_message_to_context(
        extension, webkit_user_message_new(kMsgError, params), nullptr, nullptr, nullptr);
    return false;
  }
  // Must precede the move of config below, which would leave these strings unspecified, and the
  // signals, since a new page starts with this header.
  TPageState::SetProcessHeader(config->CustomHeaderName, config->CustomHeaderValue);
  // One handler serves every page and frame of the process and lives as long as it.
  auto* handler = new TTestExtensionHandler(std::move(*config));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), handler);
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  return true;
}

}  // namespace quillon::bridge

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* userData) {
  quillon::bridge::RegisterPageExtension(extension, const_cast<GVariant*>(userData));
}
