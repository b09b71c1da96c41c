#include "ProxySettings.h"

#include <cstring>

#include "ScriptProxy.h"
#include "SupportLog.h"
#include "Translation.h"

namespace quillon {
namespace {

// The forwarding proxy that follows the script for "Autodetect" and "PAC script", started on
// first use and kept for the run; its problems go to the support log.
TScriptProxy*& ScriptProxySlot() {
  static TScriptProxy* proxy = nullptr;
  return proxy;
}

TScriptProxy& ScriptProxy() {
  TScriptProxy*& proxy = ScriptProxySlot();
  if (!proxy)
    proxy = new TScriptProxy([](std::string_view event, std::string_view text) {
      if (event == "proxy-script-loaded")
        SupportLog(TLogLevel::Info, "proxy-script-loaded", text);
      else
        SupportLog(TLogLevel::Problem, "proxy-script-failed", text);
    });
  return *proxy;
}

// With any other type the proxy holds no script (nor its context).
void DropProxyScript() {
  if (TScriptProxy* proxy = ScriptProxySlot()) proxy->UseScript("");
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

std::string ProxyScriptAddress(const TProxyPreferences& prefs) {
  return prefs.ProxyType == ProxyAutodetect ? kWpadScriptUrl : prefs.ProxyScriptURL;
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
      return true;
    default:
      return false;
  }
}

std::string ProxyTypeSupportNote(int type) {
  if (IsProxyTypeSupported(type)) return {};
  return _("Unknown proxy type: Ok leaves the proxy as it is.");
}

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
      // Every request goes to the program's own proxy, which asks the script.
      plan.Mode = WEBKIT_NETWORK_PROXY_MODE_CUSTOM;
      const int port = ScriptProxy().Port();
      if (port == 0) {
        plan.Supported = false;
        return;
      }
      const std::string uri = "http://127.0.0.1:" + std::to_string(port);
      plan.Settings.reset(webkit_network_proxy_settings_new(uri.c_str(), nullptr));
      if (!plan.Settings) plan.Supported = false;
      return;
    }
    default:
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
  // The script is loaded before the engine sends requests to the proxy; with any other type
  // the proxy has none.
  if (prefs.ProxyType == ProxyAutodetect || prefs.ProxyType == ProxyPacScript)
    ScriptProxy().UseScript(ProxyScriptAddress(prefs));
  webkit_website_data_manager_set_network_proxy_settings(manager, plan.Mode, plan.Settings.get());
  if (prefs.ProxyType != ProxyAutodetect && prefs.ProxyType != ProxyPacScript) DropProxyScript();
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
