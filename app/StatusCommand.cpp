/*
 * Collects the status of the terminals on the session bus and prints it as text or as a JSON
 * array. The names are listed first, then the terminals are called one after another, and their
 * answers are gathered before they are printed. A terminal that fails to answer becomes an entry
 * of its own and does not stop the others. Failures of the bus itself go to standard error and end
 * the command early.
 */
#include "StatusCommand.h"

#include <gio/gio.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "GObjectRef.h"
#include "PageCommandActions.h"
#include "SessionBusActions.h"
#include "TerminalStatus.h"

namespace quillon {

namespace {

// Applies to each call separately, so the waits for several silent terminals add up.
constexpr int kCallTimeoutMs = 10000;

// The bus names of the running terminals, sorted.
std::vector<std::string> TerminalNames(GDBusConnection* bus, std::string& problem) {
  GError* raw = nullptr;
  GVariantRef reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &raw));
  GErrorPtr error(raw);
  std::vector<std::string> names;
  if (!reply) {
    problem = error ? error->message : "ListNames failed";
    return names;
  }
  const std::string prefix = std::string(kBusNamePrefix) + ".p";
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  // "&s" lends a pointer into the reply, so each matching name is copied and none is freed.
  while (g_variant_iter_next(iter, "&s", &name))
    if (std::string(name).rfind(prefix, 0) == 0) names.emplace_back(name);
  g_variant_iter_free(iter);
  std::sort(names.begin(), names.end());
  return names;
}

// Puts a slash in front and turns the dots into slashes: "org.quillon.Terminal.p12" gives
// "/org/quillon/Terminal/p12".
std::string ObjectPathOf(const std::string& busName) {
  std::string path = "/" + busName;
  for (char& c : path)
    if (c == '.') c = '/';
  return path;
}

}  // namespace

int RunStatusCommand(bool json) {
  GError* raw = nullptr;
  GRef<GDBusConnection> bus =
      GRef<GDBusConnection>::Adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (!bus) {
    std::cerr << "quillon --status: no session bus (" << (error ? error->message : "unknown")
              << "). Over ssh, run it as the terminal's user with\n"
                 "  DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$(id -u)/bus\n";
    return kStatusNoBus;
  }
  std::string problem;
  const auto names = TerminalNames(bus.get(), problem);
  // An empty problem text is the sign of success; only after this check does an empty list mean
  // that no terminal runs.
  if (!problem.empty()) {
    std::cerr << "quillon --status: the session bus does not answer: " << problem << "\n";
    return kStatusNoBus;
  }
  if (names.empty()) {
    if (json)
      std::cout << "[]\n";
    else
      std::cout << "No Quillon terminal is running in this session.\n";
    return kStatusNotRunning;
  }
  int exitStatus = kStatusOk;
  std::vector<std::string> texts;
  for (const auto& name : names) {
    GError* callRaw = nullptr;
    GVariantRef reply(g_dbus_connection_call_sync(
        bus.get(), name.c_str(), ObjectPathOf(name).c_str(), TSessionBusActions::kStatusInterface,
        "Get", nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        &callRaw));
    GErrorPtr callError(callRaw);
    std::optional<TTerminalStatus> status;
    std::string text;
    if (reply) {
      const gchar* answer = nullptr;
      g_variant_get(reply.get(), "(&s)", &answer);
      text = answer;
      status = ParseStatusJson(text);
    }
    // Covers a failed call as well as a reply that does not parse; the second has no callError,
    // hence the fixed text.
    if (!status) {
      exitStatus = kStatusProblem;
      const std::string why = callError ? callError->message : "unreadable answer";
      if (json)
        texts.push_back("{\"bus_name\": \"" + name + "\", \"problems\": [\"no status\"]}");
      else
        texts.push_back(name + ": PROBLEM: the terminal does not answer (" + why + ")\n");
      continue;
    }
    // One terminal with problems decides the exit status of the whole run; a healthy one after it
    // does not set it back.
    if (!StatusProblems(*status).empty()) exitStatus = kStatusProblem;
    // For JSON the answer is passed on as received; the parsed form serves only the problem check.
    texts.push_back(json ? text
                         : StatusText(*status, static_cast<std::int64_t>(std::time(nullptr))));
  }
  if (json) {
    std::cout << "[";
    for (std::size_t i = 0; i < texts.size(); ++i) std::cout << (i ? ",\n" : "\n") << texts[i];
    std::cout << "\n]\n";
  } else {
    for (std::size_t i = 0; i < texts.size(); ++i) std::cout << (i ? "\n" : "") << texts[i];
  }
  return exitStatus;
}

}  // namespace quillon
