#pragma once
// The browser view's proxy and custom-header preferences (held for the run only), and
// how they become the network proxy settings of the view's WebKit session.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "BrowserTypes.h"
#include "GObjectRef.h"

namespace quillon {

// "socks4://", "socks5://" or "http://", then the server, ":" and the port in decimal.
std::string FixedProxyUri(const TProxyPreferences& prefs);

// The bypass list as separate host patterns: split at commas, semicolons and white
// space, empty items dropped. Each item is passed to the engine as typed.
std::vector<std::string> BypassHosts(std::string_view list);

// Whether two sets of preferences route requests the same way (type, fixed server and
// bypass list, PAC address); credentials and the custom header play no part. Handing the
// engine a proxy setting stops every running load, so unchanged routes are not re-applied.
// A changed PAC address is re-applied too: that also ends the tunnels the engine keeps open
// through the program's proxy, so the next navigation asks the new script.
bool SameProxyRoute(const TProxyPreferences& a, const TProxyPreferences& b);

// The network proxy mode and settings for the preferences. An unknown type, a fixed server
// that is empty or not a host name, and a script type when the program's proxy could not
// listen give `supported` false; `settings` is null for every mode but CUSTOM. "Autodetect"
// and "PAC script" send every request to the program's proxy on 127.0.0.1 (TScriptProxy),
// which asks the script ("http://wpad/wpad.dat" for Autodetect).
struct TProxyPlan {
  bool Supported = false;
  WebKitNetworkProxyMode Mode = WEBKIT_NETWORK_PROXY_MODE_NO_PROXY;
  GOwned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> Settings;
};
void PlanProxy(const TProxyPreferences& prefs, TProxyPlan& plan);

// Whether the proxy type is one of the five.
bool IsProxyTypeSupported(int type);

// Plain words for the operator when the type cannot be honoured; empty when it can.
std::string ProxyTypeSupportNote(int type);

// Applies the proxy part of the preferences to the session; with "Autodetect" and "PAC
// script" the program's proxy starts loading the script first. For a type that cannot be
// honoured, or a fixed server the engine would refuse, nothing changes and the result is
// false.
bool ApplyProxyPreferences(WebKitWebsiteDataManager* manager, const TProxyPreferences& prefs);

// Answers the view's authentication request when it comes from a proxy: with
// "Fixed servers" the user name and password (also empty ones) once, a repeated
// request after wrong credentials is cancelled; with any other type the request is
// cancelled. Returns false, leaving the request alone, when it is not from a proxy.
// Credentials are used for this request only and never stored.
bool AnswerProxyAuthentication(WebKitAuthenticationRequest* request,
                               const TProxyPreferences& prefs);

}  // namespace quillon
