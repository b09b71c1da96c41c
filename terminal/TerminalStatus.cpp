/*
 * Turns a snapshot of the terminal's state into JSON, reads such JSON back into the same struct,
 * and renders the struct as a text screen. StatusJson and ParseStatusJson must agree on key names
 * and value types, so a change to one needs the matching change in the other. StatusProblems is
 * the single judge of what is wrong: the JSON carries its lines for other readers, while the
 * parser leaves them out and StatusText works them out again from the fields. The functions keep
 * no state between calls.
 */
#include "TerminalStatus.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <sstream>

namespace quillon {

namespace {

using nlohmann::json;

std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // The _r form fills the caller's own struct rather than a shared static one, so concurrent calls
  // cannot overwrite each other's time.
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Larger units are chosen by the total, not by their own remainder, so zeros in between stay
// visible: 86400 gives "1d 0h 0m 0s", 3661 gives "1h 1m 1s", 45 gives "45s". A negative span, as
// when the clock was set back after the start, counts as 0.
std::string Duration(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::ostringstream out;
  if (seconds >= 86400) out << seconds / 86400 << "d ";
  if (seconds >= 3600) out << (seconds % 86400) / 3600 << "h ";
  if (seconds >= 60) out << (seconds % 3600) / 60 << "m ";
  out << seconds % 60 << "s";
  return out.str();
}

// The map keeps its names sorted, so equal counts always give equal text: a=2 and b=1 become "a 2,
// b 1".
std::string Counts(const std::map<std::string, std::int64_t>& counts) {
  if (counts.empty()) return "none";
  std::string text;
  for (const auto& [name, n] : counts) {
    if (!text.empty()) text += ", ";
    text += name + " " + std::to_string(n);
  }
  return text;
}

}  // namespace

std::string StatusJson(const TTerminalStatus& s) {
  json j = {
      {"version", s.Version},
      {"pid", s.Pid},
      {"started_at", s.StartedAt},
      {"account", s.Account},
      {"start_origin", s.StartOrigin},
      {"service",
       {{"reachable", s.ServiceReachable},
        {"last_failure_kind", s.LastLoadFailureKind},
        {"last_failure_origin", s.LastLoadFailureOrigin},
        {"last_failure_at", s.LastLoadFailureAt}}},
      {"display",
       {{"port", s.DisplayPort},
        {"open", s.DisplayOpen},
        {"last_error", s.DisplayLastError},
        {"writes", s.DisplayWrites},
        {"write_errors", s.DisplayWriteErrors}}},
      {"customer_screen",
       {{"configured", s.CustomerScreenConfigured}, {"problem", s.CustomerScreenProblem}}},
      {"bridge",
       {{"hello", s.BridgeHello},
        {"messages", s.BridgeMessages},
        {"refusals", s.BridgeRefusals},
        {"silence", s.BridgeSilence}}},
      {"crash_recoveries_today", s.CrashRecoveriesToday},
      {"restarts",
       {{"count", s.Restarts}, {"last_at", s.LastRestartAt}, {"last_cause", s.LastRestartCause}}},
      {"offline_seconds_today", s.OfflineSecondsToday},
      {"memory_bytes", s.MemoryBytes},
      {"printing",
       {{"silent", s.PrintSilent},
        {"printer", s.Printer},
        {"problem", s.PrinterProblem},
        {"jobs", s.PrintJobs},
        {"last_failure", s.LastPrintFailure},
        {"last_failure_at", s.LastPrintFailureAt}}},
  };
  // Made an array explicitly, because a default json value is null: with no problems the key then
  // holds [] and readers can loop over it without a special case.
  json problems = json::array();
  for (const auto& p : StatusProblems(s)) problems.push_back(p);
  j["problems"] = problems;
  // Invalid UTF-8 (a device path, an error text) is replaced rather than refused.
  return j.dump(2, ' ', false, json::error_handler_t::replace);
}

// Malformed text, a missing key under at() and a value of the wrong type in get() all throw types
// derived from json::exception, so one catch covers them and a half-filled status is never
// returned. Keys the parser does not know are ignored.
std::optional<TTerminalStatus> ParseStatusJson(const std::string& text) {
  try {
    const json j = json::parse(text);
    // Text such as 5 or [] is valid JSON but no status.
    if (!j.is_object()) return std::nullopt;
    // The struct's defaults stand in for a group the answer lacks: without "restarts",
    // LastRestartAt stays 0 and StatusText prints "none".
    TTerminalStatus s;
    s.Version = j.at("version").get<std::string>();
    s.Pid = j.at("pid").get<std::int64_t>();
    s.StartedAt = j.at("started_at").get<std::int64_t>();
    s.Account = j.at("account").get<std::string>();
    s.StartOrigin = j.at("start_origin").get<std::string>();
    const json& service = j.at("service");
    s.ServiceReachable = service.at("reachable").get<bool>();
    s.LastLoadFailureKind = service.at("last_failure_kind").get<std::string>();
    s.LastLoadFailureOrigin = service.at("last_failure_origin").get<std::string>();
    s.LastLoadFailureAt = service.at("last_failure_at").get<std::int64_t>();
    const json& display = j.at("display");
    s.DisplayPort = display.at("port").get<int>();
    s.DisplayOpen = display.at("open").get<bool>();
    s.DisplayLastError = display.at("last_error").get<std::string>();
    s.DisplayWrites = display.at("writes").get<std::int64_t>();
    s.DisplayWriteErrors = display.at("write_errors").get<std::int64_t>();
    // Absent in the answer of a terminal from before the screen's state was told.
    if (const auto screen = j.find("customer_screen"); screen != j.end()) {
      // Only the group as a whole is optional. Once it is present its keys are required, and a
      // missing one rejects the entire text; the same holds for "restarts" and "printing".
      s.CustomerScreenConfigured = screen->at("configured").get<bool>();
      s.CustomerScreenProblem = screen->at("problem").get<std::string>();
    }
    const json& bridge = j.at("bridge");
    s.BridgeHello = bridge.at("hello").get<bool>();
    s.BridgeMessages = bridge.at("messages").get<std::map<std::string, std::int64_t>>();
    s.BridgeRefusals = bridge.at("refusals").get<std::map<std::string, std::int64_t>>();
    s.BridgeSilence = bridge.at("silence").get<std::string>();
    s.CrashRecoveriesToday = j.at("crash_recoveries_today").get<std::int64_t>();
    // Absent in the answer of a terminal from before restarts were counted.
    if (const auto restarts = j.find("restarts"); restarts != j.end()) {
      s.Restarts = restarts->at("count").get<std::int64_t>();
      s.LastRestartAt = restarts->at("last_at").get<std::int64_t>();
      s.LastRestartCause = restarts->at("last_cause").get<std::string>();
    }
    s.OfflineSecondsToday = j.at("offline_seconds_today").get<double>();
    s.MemoryBytes = j.at("memory_bytes").get<std::uint64_t>();
    // Absent in the answer of a terminal from before pages printed without a dialog.
    if (const auto printing = j.find("printing"); printing != j.end()) {
      s.PrintSilent = printing->at("silent").get<bool>();
      s.Printer = printing->at("printer").get<std::string>();
      s.PrinterProblem = printing->at("problem").get<std::string>();
      s.PrintJobs = printing->at("jobs").get<std::map<std::string, std::int64_t>>();
      s.LastPrintFailure = printing->at("last_failure").get<std::string>();
      s.LastPrintFailureAt = printing->at("last_failure_at").get<std::int64_t>();
    }
    return s;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> StatusProblems(const TTerminalStatus& s) {
  std::vector<std::string> problems;
  // Port 0 means no display is wanted, so a closed one is then no problem. Port 3, closed, with
  // the error "busy" gives "customer display on COM3 is unplugged or off: busy".
  if (s.DisplayPort != 0 && !s.DisplayOpen)
    problems.push_back("customer display on COM" + std::to_string(s.DisplayPort) +
                       " is unplugged or off" +
                       (s.DisplayLastError.empty() ? "" : ": " + s.DisplayLastError));
  if (s.CustomerScreenConfigured && !s.CustomerScreenProblem.empty())
    problems.push_back("customer screen not shown: " + s.CustomerScreenProblem);
  if (!s.ServiceReachable)
    problems.push_back("the service cannot be reached" +
                       (s.LastLoadFailureKind.empty() ? "" : " (" + s.LastLoadFailureKind + ")"));
  // A queue problem matters only when silent printing is asked for; otherwise the dialog is the
  // expected way to print.
  if (s.PrintSilent && !s.PrinterProblem.empty())
    problems.push_back("printing without a dialog is off: " + s.PrinterProblem);
  return problems;
}

// The current time is an argument, so the running time depends on the caller's clock reading and
// can be checked with fixed numbers.
std::string StatusText(const TTerminalStatus& s, std::int64_t now) {
  std::ostringstream out;
  // Worked out before any output, because the headline needs to know whether the list is empty;
  // the same list is printed at the end.
  const auto problems = StatusProblems(s);
  out << "Quillon " << s.Version << " (process " << s.Pid << ", account " << s.Account
      << "): " << (problems.empty() ? "OK" : "PROBLEM") << "\n";
  out << "  running since    " << LocalTime(s.StartedAt) << " (" << Duration(now - s.StartedAt)
      << ")\n";
  out << "  start page       " << (s.StartOrigin.empty() ? "(not set)" : s.StartOrigin) << "\n";
  out << "  service          " << (s.ServiceReachable ? "reachable" : "UNREACHABLE");
  // Tests the recorded kind, not reachability, so the last failure stays on the screen after the
  // service has come back.
  if (!s.LastLoadFailureKind.empty())
    out << "; last failure " << s.LastLoadFailureKind << " at " << s.LastLoadFailureOrigin << ", "
        << LocalTime(s.LastLoadFailureAt);
  out << "\n";
  out << "  customer display ";
  // The write counts follow in either case, so an unconfigured display with the default counts
  // reads "none configured; 0 writes, 0 failed".
  if (s.DisplayPort == 0)
    out << "none configured";
  else
    out << "COM" << s.DisplayPort << " " << (s.DisplayOpen ? "open" : "UNPLUGGED / OFF");
  out << "; " << s.DisplayWrites << " writes, " << s.DisplayWriteErrors << " failed";
  if (!s.DisplayLastError.empty()) out << "; last error: " << s.DisplayLastError;
  out << "\n";
  // Unlike the display's line, this one is left out altogether when no screen is configured.
  if (s.CustomerScreenConfigured)
    out << "  customer screen  "
        << (s.CustomerScreenProblem.empty() ? "shown" : "NOT SHOWN: " + s.CustomerScreenProblem)
        << "\n";
  out << "  page bridge      " << (s.BridgeHello ? "extension said hello" : "no hello yet")
      << "; messages: " << Counts(s.BridgeMessages) << "; refused: " << Counts(s.BridgeRefusals);
  if (!s.BridgeSilence.empty()) out << "; silent: " << s.BridgeSilence;
  out << "\n";
  // The cast drops the fraction: 59.9 seconds offline shows as "59s".
  out << "  today            " << s.CrashRecoveriesToday << " crash recoveries, offline "
      << Duration(static_cast<std::int64_t>(s.OfflineSecondsToday)) << "\n";
  out << "  restarts         ";
  // The time of the last restart decides here, not the count, since 0 is the struct's mark for no
  // restart.
  if (s.LastRestartAt == 0)
    out << "none";
  else
    out << s.Restarts << "; last " << LocalTime(s.LastRestartAt) << " (" << s.LastRestartCause
        << ")";
  out << "\n";
  // Shifting by 20 divides by 1048576 and rounds down, so 1572864 bytes show as 1 MiB.
  out << "  memory           " << (s.MemoryBytes >> 20) << " MiB (all processes)\n";
  out << "  printing         ";
  // In dialog mode the printer's name and problem are not shown, but the job counts and the last
  // failure below still are.
  if (!s.PrintSilent)
    out << "with the dialog";
  else
    out << "without a dialog on " << (s.Printer.empty() ? "the default printer" : s.Printer)
        << (s.PrinterProblem.empty() ? "" : " (NOT USED: dialog)");
  out << "; jobs: " << Counts(s.PrintJobs);
  if (!s.LastPrintFailure.empty())
    out << "; last failure " << LocalTime(s.LastPrintFailureAt) << ": " << s.LastPrintFailure;
  out << "\n";
  for (const auto& p : problems) out << "PROBLEM: " << p << "\n";
  return out.str();
}

}  // namespace quillon
