// Monitoring: the metrics file the node exporter's textfile collector reads, written every
// kMetricsIntervalSeconds and at exit when the deployment names a folder, from the window's
// own counts, the page bridge's, the customer display's and the process tree's memory.
#include <glibmm/main.h>
#include <unistd.h>

#include "Metrics.h"
#include "QuillonVersion.h"
#include "SupportLog.h"
#include "uQuillon.h"

quillon::TMetricsSnapshot TQuillonFrm::MetricsSnapshot(bool up) const {
  using namespace std::chrono;
  quillon::TMetricsSnapshot s;
  s.Account = quillon::LoginAccount();
  s.Version = quillon::kQuillonVersion;
  s.Up = up;
  // Wall-clock time, since the value is seconds since the epoch; the offline total below uses the
  // steady clock, which setting the system's time does not move.
  s.StartTimeSeconds = duration<double>(FStartedAt.time_since_epoch()).count();
  const auto counts = BridgeCounts();
  for (const auto& [kind, n] : counts.MessagesByKind) s.BridgeMessages[kind] = n;
  for (const auto& [cause, n] : counts.RefusalsByCause) s.BridgeRefusals[cause] = n;
  const auto display = FCustomerDisplay.State();
  s.DisplayWrites = display.Writes;
  s.DisplayWriteErrors = display.WriteErrors;
  s.DisplayConnected = display.Open;
  s.CrashRecoveries = FCrashRecoveries;
  s.LoadFailures = FLoadFailures;
  // A running outage is added to a copy and stays open. With 30 s of ended outages and one running
  // for 12 s this gives 42; when that one ends, CountServiceReached adds it to FOfflineBefore, so
  // it is not counted twice.
  auto offline = FOfflineBefore;
  if (FOfflineSince) offline += steady_clock::now() - *FOfflineSince;
  s.OfflineSeconds = duration<double>(offline).count();
  s.MemoryBytes = quillon::ProcessTreePss(getpid());
  return s;
}

// Writes once at the start, so the file need not wait for the first interval. Call it once: a
// second call would replace the connection StopMonitoring needs to end the first timer.
void TQuillonFrm::StartMonitoring() {
  if (FDeployment.MetricsFolder.empty()) return;
  WriteMetrics(true);
  FMetricsTicker = Glib::signal_timeout().connect_seconds(
      [this] {
        WriteMetrics(true);
        return true;
      },
      kMetricsIntervalSeconds);
}

// The connected ticker is the sign that monitoring was started, so without a folder, or on a
// second call, nothing is written. The ticker goes first, so no later tick can replace the final
// up = false with true.
void TQuillonFrm::StopMonitoring() {
  if (!FMetricsTicker.connected()) return;
  FMetricsTicker.disconnect();
  WriteMetrics(false);
}

void TQuillonFrm::WriteMetrics(bool up) {
  std::string error;
  const bool written =
      quillon::WriteMetricsFile(FDeployment.MetricsFolder, MetricsSnapshot(up), &error);
  // Only the change from working to failing is logged: fail, fail, success, fail gives two log
  // lines, not three.
  if (!written && !FMetricsFailing)
    quillon::SupportLog(quillon::TLogLevel::Problem, "metrics-not-written", error);
  FMetricsFailing = !written;
}

void TQuillonFrm::CountLoadFailure(quillon::TLoadFailureReason reason) {
  ++FLoadFailures[quillon::LoadFailureKind(reason)];
  if (!FOfflineSince) FOfflineSince = std::chrono::steady_clock::now();
}

double TQuillonFrm::CountServiceReached() {
  if (!FOfflineSince) return 0;
  const auto lasted = std::chrono::steady_clock::now() - *FOfflineSince;
  FOfflineBefore += lasted;
  FOfflineSince.reset();
  return std::chrono::duration<double>(lasted).count();
}
