#pragma once
// Actions of the running program on the user's session bus, so that support tools outside the
// process can trigger them ("gapplication action <bus name> <action>", or gdbus calling
// org.gtk.Actions.Activate or org.freedesktop.Application.ActivateAction).
//
// Every running instance registers under a bus name of its own, the prefix followed by ".p" and
// its process id (its supervisor's, when it has one of its own: the name stays across restarts)
// ("org.quillon.Terminal.p1234", object path "/org/quillon/Terminal/p1234"), so several instances
// stay reachable side by side and a second start never hands its work over to the first one.
//
// Actions run on the thread of the default main context (the window thread), from the main loop.
#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "GObjectRef.h"

namespace quillon {

struct TBusAction {
  std::string Name;  // action name: letters, digits, '-' and '.'
  std::function<void()> Activate;
};

class TSessionBusActions {
 public:
  // Registers at once. Without a session bus nothing is exported: Registered() is false and
  // Problem() tells why; the program goes on without the actions.
  TSessionBusActions(const std::string& namePrefix, std::vector<TBusAction> actions);
  ~TSessionBusActions();
  TSessionBusActions(const TSessionBusActions&) = delete;
  TSessionBusActions& operator=(const TSessionBusActions&) = delete;

  bool Registered() const { return FRegistered; }
  const std::string& Problem() const { return FProblem; }
  // The bus name this instance owns, and the object path of its actions.
  const std::string& BusName() const { return FBusName; }
  std::string ObjectPath() const;

  // The bus name for a prefix and a process id.
  static std::string BusNameFor(const std::string& namePrefix, long pid);

  // Also answers the method Get (no arguments, returns one string) of kStatusInterface on the
  // actions' object with what status returns; status runs on the window thread. False (and
  // problem, when given, says why) when nothing could be exported.
  static constexpr const char* kStatusInterface = "org.quillon.Terminal.Status";
  bool ExportStatus(std::function<std::string()> status, std::string* problem = nullptr);

 private:
  static void Activated(GSimpleAction* action, GVariant* parameter, gpointer self);
  static void StatusCalled(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer self);

  std::string FBusName;
  std::string FProblem;
  bool FRegistered = false;
  GRef<GApplication> FApplication;
  std::vector<TBusAction> FActions;
  std::function<std::string()> FStatus;
  guint FStatusRegistration = 0;
};

}  // namespace quillon
