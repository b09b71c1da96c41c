/*
 * Maps a fixed table of Chromium-style command-line switches to WebKit settings and derives the
 * single WebRTC setting from three separate preferences. Switches with a counterpart are turned on
 * through a GObject property or a WebKit feature, depending on their kind; the others stay in the
 * table with a reason and are not applied.
 */
#include "RuntimeSwitches.h"

#include <array>
#include <cstring>

#include "GObjectRef.h"

namespace quillon {

namespace {

constexpr const char* kNoPlugins = "WebKitGTK runs no plug-ins";

// Appended in this order by the runtime this program was first written for.
constexpr std::array<TRuntimeSwitch, 13> kSwitches{{
    {"ppapi-flash-path", "plugins\\\\pepflashplayer32.dll", TCounterpart::None, kNoPlugins},
    {"ppapi-flash-version", "28.0.0.137", TCounterpart::None, kNoPlugins},
    {"ppapi-out-of-process", nullptr, TCounterpart::None, kNoPlugins},
    {"allow-outdated-plugins", nullptr, TCounterpart::None, kNoPlugins},
    {"--enable-accelerated-plugins", nullptr, TCounterpart::None, kNoPlugins},
    {"--enable-gpu-plugin", nullptr, TCounterpart::None, kNoPlugins},
    {"--enable-fast-unload", nullptr, TCounterpart::None,
     "WebKit always runs unload handlers before closing a page"},
    {"--enable-media-stream", "enable-media-stream", TCounterpart::Setting, "enable-media-stream"},
    {"--enable-usermedia-screen-capturing", nullptr, TCounterpart::Feature, "ScreenCapture"},
    {"--enable-smooth-scrolling", nullptr, TCounterpart::Setting, "enable-smooth-scrolling"},
    {"--disable-client-side-phishing-detection", nullptr, TCounterpart::None,
     "WebKitGTK has no phishing detection"},
    {"--safebrowsing-disable-auto-update", nullptr, TCounterpart::None,
     "WebKitGTK has no safe-browsing lists"},
    {"--safebrowsing-disable-download-protection", nullptr, TCounterpart::None,
     "WebKitGTK has no safe-browsing lists"},
}};

// Looks for an exact, case-sensitive identifier. If the engine does not list it, nothing changes
// and nothing is reported.
void EnableFeature(WebKitSettings* settings, const char* identifier) {
  const GOwned<WebKitFeatureList, webkit_feature_list_unref> features(
      webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
    // Borrowed from the list, so it is used only while features is alive.
    WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
    if (std::strcmp(webkit_feature_get_identifier(feature), identifier) == 0)
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
  }
}

}  // namespace

// The span refers to a constant table with static lifetime, so callers may keep it.
std::span<const TRuntimeSwitch> RuntimeSwitches() {
  return kSwitches;
}

void ApplyRuntimeSwitches(WebKitSettings* settings) {
  for (const auto& s : kSwitches) {
    // The meaning of Target depends on Kind: a property name here, a feature identifier on the
    // next line, and a plain explanation for None, which must not reach the engine.
    if (s.Kind == TCounterpart::Setting) g_object_set(settings, s.Target, TRUE, nullptr);
    if (s.Kind == TCounterpart::Feature) EnableFeature(settings, s.Target);
  }
}

// One restriction is enough to refuse: with multipleRoutes at STATE_DISABLED the result is false
// whatever the other two say. Values not tested here, such as a state left unset, do not restrict.
bool WebRtcAllowed(TWebRTCIPHandlingPolicy policy, TCefState multipleRoutes,
                   TCefState nonproxiedUdp) {
  if (policy == TWebRTCIPHandlingPolicy::hpDisableNonProxiedUDP) return false;
  if (nonproxiedUdp == TCefState::STATE_DISABLED) return false;
  if (multipleRoutes == TCefState::STATE_DISABLED) return false;
  return true;
}

void ApplyWebRtcPreferences(WebKitSettings* settings, TWebRTCIPHandlingPolicy policy,
                            TCefState multipleRoutes, TCefState nonproxiedUdp) {
  // The engine is given a plain on or off, so a preference that limits only some routes switches
  // WebRTC off altogether.
  webkit_settings_set_enable_webrtc(settings, WebRtcAllowed(policy, multipleRoutes, nonproxiedUdp));
}

}  // namespace quillon
