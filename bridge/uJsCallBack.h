#pragma once
// The page extension "myextension": page script calls myextension.delphicallback(cmdid, sjson)
// and each accepted call becomes one bridge message to the program (through the page's
// channel, TPageChannel).
#include <webkit2/webkit-web-extension.h>

#include <optional>
#include <string>
#include <string_view>

#include "BridgeConfig.h"

namespace quillon::bridge {

// The script installed in every frame's main world. It declares the global myextension and
// returns a function that, given the native function, sets myextension.delphicallback to a
// wrapper of two parameters that calls the native function with both and returns nothing.
// The native function stays in that closure: no page script can reach it otherwise.
extern const char* const kExtensionSource;

// The script engine's integer test: a number value that is a 32-bit integer (-0, NaN,
// infinities, fractions and values beyond 32 bits are not). Strings and objects are not
// numbers.
std::optional<int> EngineInteger(JSCValue* value);

class TTestExtensionHandler {
 public:
  explicit TTestExtensionHandler(TBridgeConfig config) : FConfig(std::move(config)) {}

  // Runs for each call of the native function, made from a function installed in `frame`
  // of `page` (either may be gone by now). Sends at most one bridge message; for a known
  // cmdid from a frame at an origin not allowed, the page's first refusal notice of that
  // origin instead (kMsgRefused). Returns false only for a function name other than
  // delphicallback. Never raises a script error.
  bool Execute(std::string_view name, WebKitWebPage* page, WebKitFrame* frame,
               GPtrArray* arguments) const;

  // Puts myextension into the frame's current document.
  void InstallInFrame(WebKitWebPage* page, WebKitFrame* frame);

 private:
  // The origin of frame's current document when the call comes from that document and the
  // origin is allowed; otherwise nothing, and the program is told about a refused origin.
  std::optional<std::string> CallerOrigin(WebKitWebPage* page, WebKitFrame* frame) const;

  TBridgeConfig FConfig;
};

// Registers the extension in this web process: reads the initialization user data and, when
// it is usable, installs myextension in every frame and greets every page. Otherwise the
// process goes on without the extension and the program is told to show "error".
// Returns whether the extension was registered.
bool RegisterPageExtension(WebKitWebExtension* extension, GVariant* userData);

}  // namespace quillon::bridge
