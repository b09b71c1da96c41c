// Monitoring: the metrics file the node exporter's textfile collector reads, written every
// kMetricsInterval and at exit when the deployment names a folder, from the terminal's own
// counts, the page bridge's, the customer display's and the process tree's memory; and the
// status `quillon --status` asks for.
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "Metrics.h"
#include "Origin.h"
#include "QuillonVersion.h"
#include "Supervisor.h"
#include "SupportLog.h"
#include "Terminal.h"

namespace quillon {

TMetricsSnapshot TTerminal::MetricsSnapshot(bool up) const {
  using namespace std::chrono;
  TMetricsSnapshot s;
  s.Account = LoginAccount();
  s.Version = kQuillonVersion;
  s.Up = up;
  s.StartTimeSeconds = duration<double>(FStartedAt.time_since_epoch()).count();
  const auto counts = BridgeCounts();
  for (const auto& [kind, n] : counts.MessagesByKind) s.BridgeMessages[kind] = n;
  for (const auto& [cause, n] : counts.RefusalsByCause) s.BridgeRefusals[cause] = n;
  const auto display = FCustomerDisplay.State();
  s.DisplayWrites = display.Writes;
  s.DisplayWriteErrors = display.WriteErrors;
  s.DisplayConnected = display.Open;
  s.CustomerScreenConfigured = !FDeployment.CustomerScreen.Monitor.empty();
  // Reported only while a window is attached, which is why the last snapshot has to be taken
  // before Stop clears FWindow.
  s.CustomerScreenUnavailable = FWindow && !FWindow->CustomerScreenProblem().empty();
  s.CrashRecoveries = FCrashRecoveries;
  if (const auto& restart = LastRestart()) s.Restarts = restart->Restarts;
  s.LoadFailures = FLoadFailures;
  // Finished outages plus the one still running: 30 s earlier and 12 s so far give 42 s. The sum
  // is a local copy, so taking a snapshot does not change the counts.
  auto offline = FOfflineBefore;
  if (FOfflineSince) offline += steady_clock::now() - *FOfflineSince;
  s.OfflineSeconds = duration<double>(offline).count();
  s.MemoryBytes = ProcessTreePss(getpid());
  // PrintJobs stays empty until SetUpPrinting has run.
  if (FPrinting) s.PrintJobs = FPrinting->Jobs();
  return s;
}

void TTerminal::StartMonitoring() {
  if (FDeployment.MetricsFolder.empty()) return;
  // Written at once, so the file does not have to wait for the first interval of 30 s to pass.
  WriteMetrics(true);
  FMetricsTicker.Start(kMetricsInterval, [this] {
    WriteMetrics(true);
    return true;
  });
}

void TTerminal::StopMonitoring() {
  // A running ticker stands for monitoring having started, so no closing file is written without a
  // metrics folder or on a second call. The ticker stops before the last write; a later tick would
  // replace "down" with "up".
  if (!FMetricsTicker.Running()) return;
  FMetricsTicker.Stop();
  WriteMetrics(false);
}

void TTerminal::WriteMetrics(bool up) {
  if (FDeployment.MetricsFolder.empty()) return;
  std::string error;
  const bool written = WriteMetricsFile(FDeployment.MetricsFolder, MetricsSnapshot(up), &error);
  // Logs only the change from working to failing: fail, fail, success, fail gives two lines, for
  // the first and the last.
  if (!written && !FMetricsFailing) SupportLog(TLogLevel::Problem, "metrics-not-written", error);
  FMetricsFailing = !written;
}

void TTerminal::CustomerScreenChanged() {
  // Before Start and after Stop this writes nothing, so it cannot overwrite the closing file.
  if (FMetricsTicker.Running()) WriteMetrics(true);
}

void TTerminal::CountLoadFailure(TLoadFailureReason reason, const std::string& address) {
  ++FLoadFailures[LoadFailureKind(reason)];
  FLastFailureKind = LoadFailureKind(reason);
  FLastFailureOrigin = OriginOf(address);  // never the path or query
  FLastFailureAt = std::chrono::system_clock::now();
  // Only the first failure opens an outage; later ones are counted but leave its start alone. Both
  // start times are set together here and cleared together in CountServiceReached, which
  // dereferences the wall time on the strength of the steady one.
  if (!FOfflineSince) {
    FOfflineSince = std::chrono::steady_clock::now();
    FOfflineSinceWall = FLastFailureAt;
  }
}

double TTerminal::CountServiceReached() {
  if (!FOfflineSince) return 0;
  // The length comes from the steady clock, which a change of the system time does not disturb.
  // The span kept below uses wall time, because the status has to place it within a day.
  const auto lasted = std::chrono::steady_clock::now() - *FOfflineSince;
  FOfflineBefore += lasted;
  FOfflineSince.reset();
  FOfflineSpans.emplace_back(*FOfflineSinceWall, std::chrono::system_clock::now());
  FOfflineSinceWall.reset();
  return std::chrono::duration<double>(lasted).count();
}

namespace {

// The start of today, local time.
std::chrono::system_clock::time_point Midnight(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies at midnight; on the day of a change it
  // can differ from the present hour.
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

std::int64_t EpochSeconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

TTerminalStatus TTerminal::TerminalStatus() const {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto today = Midnight(now);
  // One snapshot supplies the figures shared with the metrics file, so the two are computed the
  // same way.
  const auto metrics = MetricsSnapshot();
  TTerminalStatus s;
  s.Version = metrics.Version;
  s.Pid = getpid();
  s.StartedAt = EpochSeconds(FStartedAt);
  s.Account = metrics.Account;
  s.StartOrigin = OriginOf(FDeployment.StartPageUrl);
  s.ServiceReachable = !FOfflineSince.has_value();
  s.LastLoadFailureKind = FLastFailureKind;
  s.LastLoadFailureOrigin = FLastFailureOrigin;
  // An empty kind means that no load failure has been counted, and the time is then given as 0.
  s.LastLoadFailureAt = FLastFailureKind.empty() ? 0 : EpochSeconds(FLastFailureAt);
  const auto display = FCustomerDisplay.State();
  s.DisplayPort = display.Port;
  s.DisplayOpen = display.Open;
  s.DisplayLastError = display.LastError;
  s.DisplayWrites = display.Writes;
  s.DisplayWriteErrors = display.WriteErrors;
  s.CustomerScreenConfigured = metrics.CustomerScreenConfigured;
  s.CustomerScreenProblem = FWindow ? FWindow->CustomerScreenProblem() : std::string();
  s.BridgeHello = FBridge && FBridge->MainViewHelloSeen();
  s.BridgeSilence = FBridge ? FBridge->SilenceCause() : std::string();
  s.BridgeMessages = metrics.BridgeMessages;
  s.BridgeRefusals = metrics.BridgeRefusals;
  // The comparison adds 1 for a recovery at or after midnight and 0 for an earlier one.
  for (const auto& at : FCrashTimes) s.CrashRecoveriesToday += at >= today;
  if (const auto& restart = LastRestart()) {
    s.Restarts = restart->Restarts;
    s.LastRestartAt = restart->At;
    s.LastRestartCause = restart->Cause;
  }
  auto offline = system_clock::duration::zero();
  // A copy, so the outage still running can be added as a span ending now without being recorded
  // as finished.
  auto spans = FOfflineSpans;
  if (FOfflineSinceWall) spans.emplace_back(*FOfflineSinceWall, now);
  // Each span is cut at midnight: an outage from 23:50 to 00:10 adds 600 s, and one that ended
  // yesterday adds nothing.
  for (const auto& [from, to] : spans)
    if (to > today) offline += to - std::max(from, today);
  s.OfflineSecondsToday = duration<double>(offline).count();
  s.MemoryBytes = metrics.MemoryBytes;
  // Without SetUpPrinting the printing fields keep their defaults.
  if (FPrinting) FillPrintingStatus(s);
  return s;
}

}  // namespace quillon
