#include "SessionBusActions.h"

#include <unistd.h>

#include "GObjectRef.h"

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
    : FBusName(BusNameFor(namePrefix, static_cast<long>(getpid()))), FActions(std::move(actions)) {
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

}  // namespace quillon
