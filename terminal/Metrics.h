#pragma once
// The terminal's figures for a fleet's monitoring, as the node exporter's textfile collector
// reads them: one file "quillon-<account>.prom" per account in a folder the deployment names
// ([Monitoring] MetricsFolder), in the text exposition format with HELP and TYPE lines,
// replaced as a whole (temporary file and rename in the same folder) so a scrape never sees
// half a file. Only counts, states and times: never a code, a password or a page's content.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "LoadFailureReason.h"

namespace quillon {

struct TMetricsSnapshot {
  std::string Account;  // the login account; a label of every series
  std::string Version;
  bool Up = true;                                      // false in the file written at exit
  double StartTimeSeconds = 0;                         // since the epoch
  std::map<std::string, std::int64_t> BridgeMessages;  // by kind (the command's name)
  std::map<std::string, std::int64_t> BridgeRefusals;  // by cause
  std::int64_t DisplayWrites = 0;
  std::int64_t DisplayWriteErrors = 0;
  bool DisplayConnected = false;
  // The customer screen: configured, and unable to show now (no such monitor, one monitor only,
  // the compositor refused).
  bool CustomerScreenConfigured = false;
  bool CustomerScreenUnavailable = false;
  std::int64_t CrashRecoveries = 0;
  std::int64_t Restarts = 0;  // of the terminal by its own supervisor, since that started
  std::map<std::string, std::int64_t> LoadFailures;  // by kind
  double OfflineSeconds = 0;
  std::uint64_t MemoryBytes = 0;                  // proportional set size of the process tree
  std::map<std::string, std::int64_t> PrintJobs;  // pages' jobs without a dialog, by result
};

// The kind label of a load failure: "refused", "reset", "host_not_found", "timed_out",
// "unreachable", "certificate", "insecure" ("other" for anything else).
const char* LoadFailureKind(TLoadFailureReason reason);

// The exposition text of snapshot, each metric family once with HELP and TYPE lines.
std::string RenderMetrics(const TMetricsSnapshot& snapshot);

// "quillon-<account>.prom", the account reduced to letters, digits, '-', '_' and '.'.
std::string MetricsFileName(const std::string& account);

// Writes RenderMetrics(snapshot) to folder/MetricsFileName(account), readable by all (the node
// exporter runs as an account of its own), replacing the old file in one step. False (and the
// old file stays) when the folder is missing or not writable or a step fails; error tells why.
bool WriteMetricsFile(const std::filesystem::path& folder, const TMetricsSnapshot& snapshot,
                      std::string* error = nullptr);

// The name of the account this process runs as (its user id when it has none).
std::string LoginAccount();

// The sum of the proportional set sizes (/proc/<pid>/smaps_rollup) of process root and all its
// descendants, in bytes; processes that end meanwhile or cannot be read count nothing.
std::uint64_t ProcessTreePss(pid_t root);

}  // namespace quillon
