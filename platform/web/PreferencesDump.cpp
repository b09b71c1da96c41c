/*
 * Builds a text report of a web view's preferences and writes it to a file. Properties are found
 * through GObject introspection, so the report follows whatever the running engine offers, and
 * explicit lines are added for values read through getters or taken from the caller's proxy
 * preferences. SavePreferencesDump first asks the engine for the cookie policy; its callback then
 * builds the text with DescribePreferences, writes it and reports the outcome. A heap-allocated
 * job carries the inputs across that wait.
 */
#include "PreferencesDump.h"

#include <algorithm>
#include <map>
#include <memory>

#include "GObjectRef.h"

namespace quillon {
namespace {

// The class reference has to last until the nick is copied, since the entry found belongs to the
// class. A number without an entry is printed in decimal, so an unlisted 7 becomes "7".
std::string EnumNick(GType type, int value) {
  const GOwned<GEnumClass, g_type_class_unref> klass(G_ENUM_CLASS(g_type_class_ref(type)));
  GEnumValue* v = g_enum_get_value(klass.get(), value);
  return v ? v->value_nick : std::to_string(value);
}

// Lists each named value whose bits are all set, combined names included: with a=1, b=2 and c=3,
// the value 3 gives "a|b|c". Bits without a name are left out, so "none" can also stand for a
// value made only of unnamed bits.
std::string FlagsNicks(GType type, unsigned value) {
  const GOwned<GFlagsClass, g_type_class_unref> klass(G_FLAGS_CLASS(g_type_class_ref(type)));
  std::string text;
  for (unsigned i = 0; i < klass->n_values; ++i) {
    const GFlagsValue& v = klass->values[i];
    // A zero entry would match every value, because value & 0 equals 0, so it is skipped.
    if (v.value && (value & v.value) == v.value)
      text += (text.empty() ? "" : "|") + std::string(v.value_nick);
  }
  return text.empty() ? "none" : text;
}

// Goes from particular types to general ones. Enums and flags are taken before the generic
// conversion so that they come out as short nicks, and a type that no branch handles still yields
// its type name in parentheses.
std::string ValueText(const GValue* value) {
  const GType type = G_VALUE_TYPE(value);
  if (type == G_TYPE_BOOLEAN) return g_value_get_boolean(value) ? "true" : "false";
  if (type == G_TYPE_STRING) {
    const char* s = g_value_get_string(value);
    return s ? s : "(none)";
  }
  if (G_TYPE_IS_ENUM(type)) return EnumNick(type, g_value_get_enum(value));
  if (G_TYPE_IS_FLAGS(type)) return FlagsNicks(type, g_value_get_flags(value));
  if (type == G_TYPE_STRV) {
    const char* const* strv = static_cast<const char* const*>(g_value_get_boxed(value));
    std::string text;
    // A null array and an empty one both give an empty text.
    for (; strv && *strv; ++strv) text += (text.empty() ? "" : ", ") + std::string(*strv);
    return text;
  }
  // In practice this serves the numeric types. Objects, boxed values and pointers are kept out and
  // fall through to the type name.
  if (g_value_type_transformable(type, G_TYPE_STRING) && G_TYPE_IS_VALUE_TYPE(type) &&
      G_TYPE_FUNDAMENTAL(type) != G_TYPE_OBJECT && G_TYPE_FUNDAMENTAL(type) != G_TYPE_BOXED &&
      G_TYPE_FUNDAMENTAL(type) != G_TYPE_POINTER) {
    GValue text = G_VALUE_INIT;
    g_value_init(&text, G_TYPE_STRING);
    g_value_transform(value, &text);
    // Copied before the unset below, which frees the string held by the temporary value.
    std::string result = g_value_get_string(&text) ? g_value_get_string(&text) : "";
    g_value_unset(&text);
    return result;
  }
  return std::string("(") + g_type_name(type) + ")";
}

// Every readable property of the object, sorted by name.
void AddProperties(std::string& out, const char* section, GObject* object) {
  out += std::string("[") + section + "]\n";
  // A missing object still leaves its heading, so the report has the same sections with or without
  // a view.
  if (!object) return;
  guint count = 0;
  const GOwned<GParamSpec*, g_free> specs(
      g_object_class_list_properties(G_OBJECT_GET_CLASS(object), &count));
  // The map does the sorting; the order in which GObject lists the properties is not relied on.
  std::map<std::string, std::string> lines;
  for (guint i = 0; i < count; ++i) {
    const GParamSpec* spec = specs.get()[i];
    if (!(spec->flags & G_PARAM_READABLE)) continue;
    if (spec->flags & G_PARAM_DEPRECATED) {
      // Reading them only draws the engine's warning; they no longer do anything.
      lines[spec->name] = "(deprecated)";
      continue;
    }
    GValue value = G_VALUE_INIT;
    // The value must carry the property's own type before it is read, and it is unset in every
    // round because it may own a string or a reference.
    g_value_init(&value, spec->value_type);
    g_object_get_property(object, spec->name, &value);
    lines[spec->name] = ValueText(&value);
    g_value_unset(&value);
  }
  for (const auto& [name, text] : lines) out += name + " = " + text + "\n";
}

void AddLine(std::string& out, const std::string& name, const std::string& value) {
  out += name + " = " + value + "\n";
}

const char* ProxyModeName(WebKitNetworkProxyMode mode) {
  switch (mode) {
    case WEBKIT_NETWORK_PROXY_MODE_DEFAULT:
      return "system";
    case WEBKIT_NETWORK_PROXY_MODE_CUSTOM:
      return "custom";
    default:
      return "no proxy";
  }
}

// Everything the delayed callback needs: a reference that keeps the view alive and copies of the
// caller's arguments. It travels as a raw pointer and is freed by the one callback that receives
// it, which wraps it in a unique_ptr.
struct TDumpJob {
  GRef<WebKitWebView> View;
  TProxyPreferences Prefs;
  std::string Path;
  std::function<void(bool)> Done;
};

}  // namespace

std::string DescribePreferences(WebKitWebView* view, const TProxyPreferences& prefs,
                                const WebKitCookieAcceptPolicy* cookiePolicy) {
  std::string out;
  WebKitSettings* settings = view ? webkit_web_view_get_settings(view) : nullptr;
  WebKitWebContext* context = view ? webkit_web_view_get_context(view) : nullptr;
  WebKitWebsiteDataManager* manager =
      view ? webkit_web_view_get_website_data_manager(view) : nullptr;
  AddProperties(out, "View settings", G_OBJECT(settings));
  out += "\n";
  AddProperties(out, "Web context", G_OBJECT(context));
  if (context) {
    // Lines added this way follow the sorted properties in the order written here; they do not
    // pass through the map.
    AddLine(out, "cache model",
            EnumNick(WEBKIT_TYPE_CACHE_MODEL, webkit_web_context_get_cache_model(context)));
    AddLine(out, "sandbox enabled",
            webkit_web_context_get_sandbox_enabled(context) ? "true" : "false");
    AddLine(out, "spell checking enabled",
            webkit_web_context_get_spell_checking_enabled(context) ? "true" : "false");
  }
  out += "\n";
  AddProperties(out, "Network session", G_OBJECT(manager));
  if (manager) {
    AddLine(out, "cookie accept policy",
            cookiePolicy ? EnumNick(WEBKIT_TYPE_COOKIE_ACCEPT_POLICY, *cookiePolicy) : "(unknown)");
    AddLine(out, "itp enabled",
            webkit_website_data_manager_get_itp_enabled(manager) ? "true" : "false");
    AddLine(out, "persistent credential storage enabled",
            webkit_website_data_manager_get_persistent_credential_storage_enabled(manager)
                ? "true"
                : "false");
    AddLine(out, "tls errors policy",
            EnumNick(WEBKIT_TYPE_TLS_ERRORS_POLICY,
                     webkit_website_data_manager_get_tls_errors_policy(manager)));
  }
  out += "\n[Proxy]\n";
  TProxyPlan plan;
  // Worked out afresh from prefs and not read back from the session, so these lines tell what the
  // preferences lead to, not what the engine currently uses.
  PlanProxy(prefs, plan);
  AddLine(out, "ProxyType", std::to_string(prefs.ProxyType));
  AddLine(out, "ProxyScheme",
          prefs.ProxyScheme == psSOCKS4   ? "SOCKS4"
          : prefs.ProxyScheme == psSOCKS5 ? "SOCKS5"
                                          : "HTTP");
  AddLine(out, "ProxyServer", prefs.ProxyServer);
  AddLine(out, "ProxyPort", std::to_string(prefs.ProxyPort));
  AddLine(out, "ProxyUsername", prefs.ProxyUsername);
  AddLine(out, "ProxyPassword", prefs.ProxyPassword.empty() ? "(empty)" : "(set)");
  AddLine(out, "ProxyScriptURL", prefs.ProxyScriptURL);
  AddLine(out, "ProxyByPassList", prefs.ProxyByPassList);
  AddLine(out, "proxy mode", plan.Supported ? ProxyModeName(plan.Mode) : "(type not supported)");
  if (plan.Supported && prefs.ProxyType == ProxyFixedServers) {
    AddLine(out, "proxy uri", FixedProxyUri(prefs));
    std::string hosts;
    for (const auto& h : BypassHosts(prefs.ProxyByPassList))
      hosts += (hosts.empty() ? "" : ", ") + h;
    AddLine(out, "proxy ignore hosts", hosts);
  }
  out += "\n[Custom header]\n";
  AddLine(out, "CustomHeaderName", prefs.CustomHeaderName);
  AddLine(out, "CustomHeaderValue", prefs.CustomHeaderValue);
  return out;
}

// Exactly one of the two paths below takes the job, and each calls done without testing it, so
// done must hold a callable.
void SavePreferencesDump(WebKitWebView* view, const TProxyPreferences& prefs,
                         const std::string& path, std::function<void(bool)> done) {
  auto* job = new TDumpJob{GRef<WebKitWebView>::Retain(view), prefs, path, std::move(done)};
  WebKitWebsiteDataManager* manager =
      view ? webkit_web_view_get_website_data_manager(view) : nullptr;
  // Going through the main loop keeps the promise that done runs only after this function has
  // returned, so callers need not handle an immediate answer.
  if (!manager) {
    // Reported later, like the engine's answer.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<TDumpJob> job(static_cast<TDumpJob*>(data));
          job->Done(false);
          return G_SOURCE_REMOVE;
        },
        job, nullptr);
    return;
  }
  webkit_cookie_manager_get_accept_policy(
      webkit_website_data_manager_get_cookie_manager(manager), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<TDumpJob> job(static_cast<TDumpJob*>(data));
        GError* raw = nullptr;
        const WebKitCookieAcceptPolicy policy = webkit_cookie_manager_get_accept_policy_finish(
            WEBKIT_COOKIE_MANAGER(source), result, &raw);
        const GErrorPtr error(raw);
        // A failed policy query does not stop the dump: the policy line reads "(unknown)" and the
        // file is still written, so done can report true.
        const std::string text =
            DescribePreferences(job->View.get(), job->Prefs, error ? nullptr : &policy);
        // GLib writes a temporary file and renames it over the target, so a failed write does not
        // leave a half-written dump at the path.
        const bool ok = g_file_set_contents(job->Path.c_str(), text.data(),
                                            static_cast<gssize>(text.size()), nullptr);
        job->Done(ok);
      },
      job);
}

}  // namespace quillon
