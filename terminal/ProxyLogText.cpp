/*
 * Condenses the proxy preferences into one log line: Route picks the wording by proxy type, using
 * SchemeName for fixed servers, and ProxyLogText appends the custom header's name. Credentials and
 * the header's value only decide which words appear; they are not copied from their own fields.
 */
#include "ProxyLogText.h"

#include "Origin.h"

namespace quillon {

namespace {

const char* SchemeName(TCefProxyScheme scheme) {
  switch (scheme) {
    case psSOCKS4:
      return "socks4";
    case psSOCKS5:
      return "socks5";
    // Leaves the switch for the shared return, which also serves a value outside the listed
    // schemes.
    case psHTTP:
      break;
  }
  return "http";
}

std::string Route(const TProxyPreferences& prefs) {
  switch (prefs.ProxyType) {
    case ProxyDirect:
      return "direct";
    case ProxyAutodetect:
      return "autodetect";
    case ProxySystem:
      return "system settings";
    case ProxyPacScript: {
      // The script's origin only: its address may carry a token.
      const std::string origin = OriginOf(prefs.ProxyScriptURL);
      return "script from " + (origin.empty() ? std::string("(no http address)") : origin);
    }
    case ProxyFixedServers: {
      std::string route = std::string(SchemeName(prefs.ProxyScheme)) + "://" + prefs.ProxyServer +
                          ":" + std::to_string(prefs.ProxyPort);
      if (!prefs.ProxyByPassList.empty()) route += ", bypass " + prefs.ProxyByPassList;
      if (!prefs.ProxyUsername.empty()) route += ", with credentials";
      return route;
    }
    default:
      return "type " + std::to_string(prefs.ProxyType);
  }
}

}  // namespace

std::string ProxyLogText(const TProxyPreferences& prefs) {
  std::string text = "proxy: " + Route(prefs);
  // A name without a value, or a value without a name, is logged as no custom header.
  if (!prefs.CustomHeaderName.empty() && !prefs.CustomHeaderValue.empty()) {
    text += "; custom header " + prefs.CustomHeaderName;
  } else {
    text += "; no custom header";
  }
  return text;
}

}  // namespace quillon
