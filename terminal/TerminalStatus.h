#pragma once
// What `quillon --status` shows: the running terminal's state as one JSON text (answered over
// the session bus), read back and turned into one screen for support, and whether anything is
// wrong. Only states, counts, times and origins: never a code, a password or a page's content.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillon {

struct TTerminalStatus {
  std::string Version;
  std::int64_t Pid = 0;
  std::int64_t StartedAt = 0;  // seconds since the epoch
  std::string Account;
  std::string StartOrigin;  // the start page's origin
  // The service: reachable unless the outage page is shown for a network failure now.
  bool ServiceReachable = true;
  std::string LastLoadFailureKind;     // "" when none since start
  std::string LastLoadFailureOrigin;   // the failed address's origin
  std::int64_t LastLoadFailureAt = 0;  // seconds since the epoch
  // The customer display.
  int DisplayPort = 0;  // 0: none configured
  bool DisplayOpen = false;
  std::string DisplayLastError;
  std::int64_t DisplayWrites = 0;
  std::int64_t DisplayWriteErrors = 0;
  // The customer screen: configured ([CustomerScreen] Monitor), and why it cannot be shown now
  // ("" while it can).
  bool CustomerScreenConfigured = false;
  std::string CustomerScreenProblem;
  // The page bridge.
  bool BridgeHello = false;  // the main view's page extension said hello
  std::map<std::string, std::int64_t> BridgeMessages;
  std::map<std::string, std::int64_t> BridgeRefusals;
  std::string BridgeSilence;  // why the bridge is silent ("" when it is not known to be)
  std::int64_t CrashRecoveriesToday = 0;
  // Restarts by the terminal's own supervisor since it started, and how the last one came.
  std::int64_t Restarts = 0;
  std::int64_t LastRestartAt = 0;  // seconds since the epoch; 0: none
  std::string LastRestartCause;    // "killed by SIGSEGV", "stalled for 60 s", …
  double OfflineSecondsToday = 0;
  std::uint64_t MemoryBytes = 0;
  // Pages' printing without a dialog ([Printing] of Deployment.ini).
  bool PrintSilent = false;
  std::string Printer;         // the queue; "" for the default printer
  std::string PrinterProblem;  // why the queue is not used (the dialog opens), "" when it is
  std::map<std::string, std::int64_t> PrintJobs;  // by result, as the metrics count them
  std::string LastPrintFailure;                   // "<result>: <cause>", "" when none
  std::int64_t LastPrintFailureAt = 0;            // seconds since the epoch
};

std::string StatusJson(const TTerminalStatus& status);
// Nothing when text is not a status object.
std::optional<TTerminalStatus> ParseStatusJson(const std::string& text);

// One line per thing that is wrong now (empty when all is well): the display configured but
// not open, the service not reachable, silent printing wanted but its queue not usable.
std::vector<std::string> StatusProblems(const TTerminalStatus& status);

// The screen for support; now: seconds since the epoch (for "running for").
std::string StatusText(const TTerminalStatus& status, std::int64_t now);

}  // namespace quillon
