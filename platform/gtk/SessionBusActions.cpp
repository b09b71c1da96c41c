#include "SessionBusActions.h"

#include <unistd.h>

#include "GObjectRef.h"
#include "Supervisor.h"

namespace quillon {

std::string TSessionBusActions::BusNameFor(const std::string& namePrefix, long pid) {
  return namePrefix + ".p" + std::to_string(pid);
}

// A GApplication whose id holds the process id owns exactly that name on the bus and exports
// its actions there (org.gtk.Actions and org.freedesktop.Application), which is what
// gapplication and gdbus talk to. The id never clashes with another instance, so registering
// always makes this process the primary one; nothing is ever forwarded to another process.
TSessionBusActions::TSessionBusActions(const std::string& namePrefix,
                                       std::vector<TBusAction> actions)
    : FBusName(BusNameFor(namePrefix, static_cast<long>(TerminalProcessId()))),
      FActions(std::move(actions)) {
  if (!g_application_id_is_valid(FBusName.c_str())) {
    FProblem = "invalid bus name " + FBusName;
    return;
  }
  FApplication =
      GRef<GApplication>::Adopt(g_application_new(FBusName.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  // Only the actions are offered; a plain activation from outside does nothing.
  g_signal_connect(FApplication.get(), "activate", G_CALLBACK(+[](GApplication*) {}), nullptr);
  for (const TBusAction& action : FActions) {
    const auto simple =
        GRef<GSimpleAction>::Adopt(g_simple_action_new(action.Name.c_str(), nullptr));
    g_signal_connect(simple.get(), "activate", G_CALLBACK(Activated), this);
    g_action_map_add_action(G_ACTION_MAP(FApplication.get()), G_ACTION(simple.get()));
  }
  GError* raw = nullptr;
  const bool registered = g_application_register(FApplication.get(), nullptr, &raw);
  GErrorPtr error(raw);
  if (!registered) {
    FProblem = error ? error->message : "registration failed";
  } else if (g_application_get_is_remote(FApplication.get())) {
    FProblem = "the bus name " + FBusName + " is taken by another process";
  } else {
    FRegistered = true;
  }
}

TSessionBusActions::~TSessionBusActions() {
  if (!FApplication) return;
  if (FStatusRegistration != 0)
    g_dbus_connection_unregister_object(g_application_get_dbus_connection(FApplication.get()),
                                        FStatusRegistration);
  // Actions that arrive while the object goes away find nothing to run.
  for (const TBusAction& action : FActions) {
    if (GAction* a =
            g_action_map_lookup_action(G_ACTION_MAP(FApplication.get()), action.Name.c_str()))
      g_signal_handlers_disconnect_by_data(a, this);
  }
  // The last reference (FApplication's, released next) unexports the actions and releases the
  // bus name.
}

std::string TSessionBusActions::ObjectPath() const {
  std::string path = "/" + FBusName;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

void TSessionBusActions::Activated(GSimpleAction* action, GVariant*, gpointer self) {
  auto* actions = static_cast<TSessionBusActions*>(self);
  const char* name = g_action_get_name(G_ACTION(action));
  for (const TBusAction& entry : actions->FActions)
    if (entry.Name == name && entry.Activate) entry.Activate();
}

namespace {

constexpr const char* kStatusIntrospection =
    "<node><interface name='org.quillon.Terminal.Status'>"
    "<method name='Get'><arg type='s' name='status' direction='out'/></method>"
    "</interface></node>";

}  // namespace

bool TSessionBusActions::ExportStatus(std::function<std::string()> status, std::string* problem) {
  GDBusConnection* connection =
      FRegistered ? g_application_get_dbus_connection(FApplication.get()) : nullptr;
  if (!connection) {
    if (problem) *problem = FProblem.empty() ? "no session bus" : FProblem;
    return false;
  }
  GError* raw = nullptr;
  GOwned<GDBusNodeInfo, g_dbus_node_info_unref> node(
      g_dbus_node_info_new_for_xml(kStatusIntrospection, &raw));
  GErrorPtr parseError(raw);
  if (!node) {
    if (problem) *problem = parseError ? parseError->message : "bad interface description";
    return false;
  }
  static const GDBusInterfaceVTable kVtable = {StatusCalled, nullptr, nullptr, {}};
  FStatus = std::move(status);
  raw = nullptr;
  FStatusRegistration = g_dbus_connection_register_object(
      connection, ObjectPath().c_str(), node->interfaces[0], &kVtable, this, nullptr, &raw);
  GErrorPtr error(raw);
  if (FStatusRegistration == 0) {
    if (problem) *problem = error ? error->message : "registration failed";
    return false;
  }
  return true;
}

void TSessionBusActions::StatusCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* method, GVariant*,
                                      GDBusMethodInvocation* invocation, gpointer self) {
  auto* actions = static_cast<TSessionBusActions*>(self);
  if (g_strcmp0(method, "Get") != 0 || !actions->FStatus) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no such method");
    return;
  }
  const std::string text = actions->FStatus();
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(s)", text.c_str()));
}

}  // namespace quillon
