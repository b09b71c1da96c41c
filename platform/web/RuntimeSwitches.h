#pragma once
// The browser runtime's command-line switches of the program, kept as one table, and what
// each means for the WebKit engine. Every browser view gets its settings from here.
#include <webkit2/webkit2.h>

#include <span>

namespace quillon {

enum class TCounterpart {
  None,     // WebKitGTK has nothing of the kind
  Setting,  // a boolean WebKitSettings property, set to TRUE
  Feature,  // a WebKitFeature, enabled
};

struct TRuntimeSwitch {
  const char* Name;   // as appended to the runtime's command line
  const char* Value;  // nullptr: a switch without value
  TCounterpart Kind;
  const char* Target;  // the property or feature identifier; for None, why there is none
};

std::span<const TRuntimeSwitch> RuntimeSwitches();

// Applies the switches that have a WebKit counterpart to a view's settings.
void ApplyRuntimeSwitches(WebKitSettings* settings);

// WebRTC preferences of the browser component.
enum class TWebRTCIPHandlingPolicy {
  hpDefault,
  hpDefaultPublicAndPrivateInterfaces,
  hpDefaultPublicInterfaceOnly,
  hpDisableNonProxiedUDP,
};
enum class TCefState { STATE_DEFAULT, STATE_ENABLED, STATE_DISABLED };

// WebKit cannot limit WebRTC to proxied or to a single route's transports. Where the
// preferences ask for that, peer connections stay off ("enable-webrtc" FALSE), which sends no
// WebRTC traffic at all; otherwise they are on.
bool WebRtcAllowed(TWebRTCIPHandlingPolicy policy, TCefState multipleRoutes,
                   TCefState nonproxiedUdp);
void ApplyWebRtcPreferences(WebKitSettings* settings, TWebRTCIPHandlingPolicy policy,
                            TCefState multipleRoutes, TCefState nonproxiedUdp);

}  // namespace quillon
