#include "ProxySettings.h"

#include <dlfcn.h>

#include <cstring>

#include "Translation.h"

namespace quillon {
namespace {

// Proxy autoconfig entered WebKit's API after the version this program is built
// against; newer engines export it, so it is looked up at run time.
using NewForAutoconfigFn = WebKitNetworkProxySettings* (*)(const char*);
using AutoconfigSupportedFn = gboolean (*)();

NewForAutoconfigFn AutoconfigFactory() {
  static const auto fn = [] {
    auto supported = reinterpret_cast<AutoconfigSupportedFn>(
        dlsym(RTLD_DEFAULT, "webkit_network_proxy_settings_get_is_proxy_autoconfig_supported"));
    auto factory = reinterpret_cast<NewForAutoconfigFn>(
        dlsym(RTLD_DEFAULT, "webkit_network_proxy_settings_new_for_proxy_autoconfig"));
    return (supported && factory && supported()) ? factory : nullptr;
  }();
  return fn;
}

// Automatic detection in its DNS form: the script of the host "wpad".
constexpr const char* kWpadScriptUrl = "http://wpad/wpad.dat";

// A host name, an IPv4 address or a bracketed IPv6 address: nothing a URI would read
// as another part.
bool IsHostText(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (c == 0 || (!g_ascii_isalnum(c) && !std::strchr("-._~[]:%", c))) return false;
  return true;
}

}  // namespace

std::string FixedProxyUri(const ProxyPreferences& prefs) {
  const char* prefix = prefs.ProxyScheme == psSOCKS4   ? "socks4://"
                       : prefs.ProxyScheme == psSOCKS5 ? "socks5://"
                                                       : "http://";
  return prefix + prefs.ProxyServer + ":" + std::to_string(prefs.ProxyPort);
}

std::vector<std::string> BypassHosts(std::string_view list) {
  std::vector<std::string> hosts;
  std::string item;
  for (char c : list) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!item.empty()) hosts.push_back(std::move(item));
      item.clear();
    } else {
      item += c;
    }
  }
  if (!item.empty()) hosts.push_back(std::move(item));
  return hosts;
}

bool IsProxyTypeSupported(int type) {
  switch (type) {
    case kProxyDirect:
    case kProxySystem:
    case kProxyFixedServers:
      return true;
    case kProxyAutodetect:
    case kProxyPacScript:
      return AutoconfigFactory() != nullptr;
    default:
      return false;
  }
}

std::string ProxyTypeSupportNote(int type) {
  if (IsProxyTypeSupported(type)) return {};
  switch (type) {
    case kProxyAutodetect:
      return _(
          "This browser engine cannot detect a proxy automatically: Ok leaves the proxy as "
          "it is.");
    case kProxyPacScript:
      return _("This browser engine cannot use a PAC script: Ok leaves the proxy as it is.");
    default:
      return _("Unknown proxy type: Ok leaves the proxy as it is.");
  }
}

void PlanProxy(const ProxyPreferences& prefs, ProxyPlan& plan) {
  plan.settings.reset();
  plan.supported = IsProxyTypeSupported(prefs.ProxyType);
  plan.mode = WEBKIT_NETWORK_PROXY_MODE_NO_PROXY;
  if (!plan.supported) return;
  switch (prefs.ProxyType) {
    case kProxySystem:
      plan.mode = WEBKIT_NETWORK_PROXY_MODE_DEFAULT;
      return;
    case kProxyFixedServers: {
      std::vector<std::string> hosts = BypassHosts(prefs.ProxyByPassList);
      std::vector<const char*> ignore;
      for (const auto& h : hosts) ignore.push_back(h.c_str());
      ignore.push_back(nullptr);
      plan.mode = WEBKIT_NETWORK_PROXY_MODE_CUSTOM;
      // A server the engine cannot take (empty, blanks) is refused here, before the
      // engine complains about it.
      const std::string uri = FixedProxyUri(prefs);
      if (!IsHostText(prefs.ProxyServer) ||
          !g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        plan.supported = false;
        return;
      }
      plan.settings.reset(
          webkit_network_proxy_settings_new(uri.c_str(), hosts.empty() ? nullptr : ignore.data()));
      if (!plan.settings) plan.supported = false;
      return;
    }
    case kProxyAutodetect:
    case kProxyPacScript: {
      const std::string url =
          prefs.ProxyType == kProxyAutodetect ? kWpadScriptUrl : prefs.ProxyScriptURL;
      plan.mode = WEBKIT_NETWORK_PROXY_MODE_CUSTOM;
      plan.settings.reset(AutoconfigFactory()(url.c_str()));
      if (!plan.settings) plan.supported = false;
      return;
    }
    default:
      return;
  }
}

bool SameProxyRoute(const ProxyPreferences& a, const ProxyPreferences& b) {
  if (a.ProxyType != b.ProxyType) return false;
  switch (a.ProxyType) {
    case kProxyFixedServers:
      return FixedProxyUri(a) == FixedProxyUri(b) &&
             BypassHosts(a.ProxyByPassList) == BypassHosts(b.ProxyByPassList);
    case kProxyPacScript:
      return a.ProxyScriptURL == b.ProxyScriptURL;
    default:
      return true;
  }
}

bool ApplyProxyPreferences(WebKitWebsiteDataManager* manager, const ProxyPreferences& prefs) {
  ProxyPlan plan;
  PlanProxy(prefs, plan);
  if (!plan.supported || !manager) return false;
  webkit_website_data_manager_set_network_proxy_settings(manager, plan.mode, plan.settings.get());
  return true;
}

bool AnswerProxyAuthentication(WebKitAuthenticationRequest* request,
                               const ProxyPreferences& prefs) {
  if (!request || !webkit_authentication_request_is_for_proxy(request)) return false;
  if (prefs.ProxyType != kProxyFixedServers || webkit_authentication_request_is_retry(request)) {
    webkit_authentication_request_cancel(request);
    return true;
  }
  const GOwned<WebKitCredential, webkit_credential_free> credential(
      webkit_credential_new(prefs.ProxyUsername.c_str(), prefs.ProxyPassword.c_str(),
                            WEBKIT_CREDENTIAL_PERSISTENCE_NONE));
  webkit_authentication_request_authenticate(request, credential.get());
  return true;
}

}  // namespace quillon
