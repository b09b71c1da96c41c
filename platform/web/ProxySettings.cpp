/*
 * Turns the proxy preferences into WebKit's proxy mode and settings, and answers proxy logins from
 * them. PlanProxy is the centre: it checks the type, validates a fixed server and builds the
 * settings object, and ApplyProxyPreferences hands the result to the session only if the plan is
 * supported. Autoconfig support is looked up at run time, and that one answer decides both what is
 * reported as supported and whether the plan may use it.
 */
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

// The lookup runs once and its answer, null included, is kept for the rest of the run. Both
// functions must be found and the engine must also say that it supports autoconfig.
NewForAutoconfigFn AutoconfigFactory() {
  static const auto kFn = [] {
    auto supported = reinterpret_cast<AutoconfigSupportedFn>(
        dlsym(RTLD_DEFAULT, "webkit_network_proxy_settings_get_is_proxy_autoconfig_supported"));
    auto factory = reinterpret_cast<NewForAutoconfigFn>(
        dlsym(RTLD_DEFAULT, "webkit_network_proxy_settings_new_for_proxy_autoconfig"));
    return (supported && factory && supported()) ? factory : nullptr;
  }();
  return kFn;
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

std::string FixedProxyUri(const TProxyPreferences& prefs) {
  const char* prefix = prefs.ProxyScheme == psSOCKS4   ? "socks4://"
                       : prefs.ProxyScheme == psSOCKS5 ? "socks5://"
                                                       : "http://";
  return prefix + prefs.ProxyServer + ":" + std::to_string(prefs.ProxyPort);
}

// Each separator ends the current item, so "a.com; b.com,,c.com" gives three hosts: the empty
// items around the blank and between the commas are dropped.
std::vector<std::string> BypassHosts(std::string_view list) {
  std::vector<std::string> hosts;
  std::string item;
  for (char c : list) {
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!item.empty()) hosts.push_back(std::move(item));
      // A moved-from string has no guaranteed content, so it is cleared before the next item is
      // collected.
      item.clear();
    } else {
      item += c;
    }
  }
  // The last item has no separator after it and is added here.
  if (!item.empty()) hosts.push_back(std::move(item));
  return hosts;
}

bool IsProxyTypeSupported(int type) {
  switch (type) {
    case ProxyDirect:
    case ProxySystem:
    case ProxyFixedServers:
      return true;
    case ProxyAutodetect:
    case ProxyPacScript:
      return AutoconfigFactory() != nullptr;
    default:
      return false;
  }
}

std::string ProxyTypeSupportNote(int type) {
  if (IsProxyTypeSupported(type)) return {};
  switch (type) {
    case ProxyAutodetect:
      return _(
          "This browser engine cannot detect a proxy automatically: Ok leaves the proxy as "
          "it is.");
    case ProxyPacScript:
      return _("This browser engine cannot use a PAC script: Ok leaves the proxy as it is.");
    default:
      return _("Unknown proxy type: Ok leaves the proxy as it is.");
  }
}

// Starts by clearing the plan, so one that is reused keeps nothing from before. Callers must test
// Supported before using Mode: a refused fixed server leaves Mode at CUSTOM with no settings.
void PlanProxy(const TProxyPreferences& prefs, TProxyPlan& plan) {
  plan.Settings.reset();
  plan.Supported = IsProxyTypeSupported(prefs.ProxyType);
  plan.Mode = WEBKIT_NETWORK_PROXY_MODE_NO_PROXY;
  if (!plan.Supported) return;
  switch (prefs.ProxyType) {
    case ProxySystem:
      plan.Mode = WEBKIT_NETWORK_PROXY_MODE_DEFAULT;
      return;
    case ProxyFixedServers: {
      std::vector<std::string> hosts = BypassHosts(prefs.ProxyByPassList);
      std::vector<const char*> ignore;
      // These pointers lead into the strings in hosts, which must stay unchanged until the
      // settings have been created. The null added below ends the array for the C call.
      for (const auto& h : hosts) ignore.push_back(h.c_str());
      ignore.push_back(nullptr);
      plan.Mode = WEBKIT_NETWORK_PROXY_MODE_CUSTOM;
      // A server the engine cannot take (empty, blanks) is refused here, before the
      // engine complains about it.
      const std::string uri = FixedProxyUri(prefs);
      if (!IsHostText(prefs.ProxyServer) ||
          !g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        plan.Supported = false;
        return;
      }
      plan.Settings.reset(
          webkit_network_proxy_settings_new(uri.c_str(), hosts.empty() ? nullptr : ignore.data()));
      if (!plan.Settings) plan.Supported = false;
      return;
    }
    case ProxyAutodetect:
    case ProxyPacScript: {
      const std::string url =
          prefs.ProxyType == ProxyAutodetect ? kWpadScriptUrl : prefs.ProxyScriptURL;
      plan.Mode = WEBKIT_NETWORK_PROXY_MODE_CUSTOM;
      // The factory cannot be null here, since IsProxyTypeSupported has already tested the same
      // stored pointer for these two types.
      plan.Settings.reset(AutoconfigFactory()(url.c_str()));
      if (!plan.Settings) plan.Supported = false;
      return;
    }
    default:
      // A direct connection ends here with the NO_PROXY mode set at the top.
      return;
  }
}

bool SameProxyRoute(const TProxyPreferences& a, const TProxyPreferences& b) {
  if (a.ProxyType != b.ProxyType) return false;
  switch (a.ProxyType) {
    case ProxyFixedServers:
      // Compares the derived forms, so "a, b" and "a;b" count as the same bypass list, while "a,b"
      // and "b,a" do not.
      return FixedProxyUri(a) == FixedProxyUri(b) &&
             BypassHosts(a.ProxyByPassList) == BypassHosts(b.ProxyByPassList);
    case ProxyPacScript:
      return a.ProxyScriptURL == b.ProxyScriptURL;
    default:
      return true;
  }
}

bool ApplyProxyPreferences(WebKitWebsiteDataManager* manager, const TProxyPreferences& prefs) {
  TProxyPlan plan;
  PlanProxy(prefs, plan);
  if (!plan.Supported || !manager) return false;
  webkit_website_data_manager_set_network_proxy_settings(manager, plan.Mode, plan.Settings.get());
  return true;
}

bool AnswerProxyAuthentication(WebKitAuthenticationRequest* request,
                               const TProxyPreferences& prefs) {
  if (!request || !webkit_authentication_request_is_for_proxy(request)) return false;
  // Offering the same credentials again after a refusal could repeat without end, so a retry is
  // cancelled.
  if (prefs.ProxyType != ProxyFixedServers || webkit_authentication_request_is_retry(request)) {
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
