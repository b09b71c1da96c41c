/*
 * Turns one snapshot of the terminal's counts and states into exposition text and puts it on disk
 * as a whole. RenderMetrics walks the snapshot family by family through TExposition, which adds
 * the account label to each sample; WriteMetricsFile fills a temporary file and renames it over
 * the old one only after the earlier steps succeeded. LoginAccount and ProcessTreePss ask the
 * system for an account name and a memory figure. No state is kept between calls.
 */
#include "Metrics.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <set>
#include <sstream>
#include <vector>

#include "BridgeProtocol.h"
#include "SilentPrinting.h"

namespace quillon {

namespace {

// A label value with backslash, double quote and line feed escaped.
std::string LabelValue(const std::string& value) {
  // Left as they are, a quote would end the value early and a line feed would cut the sample line
  // in two.
  std::string out;
  for (const char c : value) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Independent of the global locale, which could bring a decimal comma or digit grouping. 17
// significant digits give the same double back when read, at the price of 0.1 appearing as
// 0.10000000000000001.
std::string Number(double value) {
  if (std::isnan(value)) return "NaN";
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out.precision(17);
  out << value;
  return out.str();
}

// Text grows only by appending, so Family has to be called just before the samples that belong to
// it. FAccount is stored escaped already and must not go through LabelValue again.
class TExposition {
 public:
  explicit TExposition(std::string account) : FAccount(LabelValue(account)) {}

  void Family(const char* name, const char* type, const char* help) {
    FText += std::string("# HELP ") + name + ' ' + help + '\n';
    FText += std::string("# TYPE ") + name + ' ' + type + '\n';
  }
  void Sample(const char* name, const std::string& value, const char* label = nullptr,
              const std::string& labelValue = {}) {
    FText += name;
    FText += "{account=\"" + FAccount + '"';
    if (label) FText += std::string(",") + label + "=\"" + LabelValue(labelValue) + '"';
    FText += "} " + value + '\n';
  }
  void Single(const char* name, const char* type, const char* help, const std::string& value) {
    Family(name, type, help);
    Sample(name, value);
  }
  // Every known label value has a sample, 0 until its first event, so that rate() and
  // increase() see that event too; values counted beyond the known ones follow.
  void ByLabel(const char* name, const char* help, const char* label,
               const std::map<std::string, std::int64_t>& values,
               const std::vector<std::string>& known) {
    std::map<std::string, std::int64_t> all = values;
    // emplace leaves an existing count alone: with origin counted 3 times and origin and too_long
    // known, the result is origin 3 and too_long 0. The map sorts, so samples come out in key
    // order.
    for (const auto& key : known) all.emplace(key, 0);
    Family(name, "counter", help);
    for (const auto& [key, count] : all) Sample(name, std::to_string(count), label, key);
  }
  const std::string& Text() const { return FText; }

 private:
  std::string FAccount;
  std::string FText;
};

std::vector<std::string> BridgeMessageKinds() {
  std::vector<std::string> kinds;
  for (const auto& command : bridge::kCommands) kinds.emplace_back(command.Message);
  return kinds;
}

// The causes TPageBridge counts its refusals by.
const std::vector<std::string> kRefusalCauses = {"origin", "too_long", "backlog_full",
                                                 "login_fill"};

// NotNetwork is left out, so "other" appears only if it was counted. A new reason has to be added
// by hand, or its sample is missing until its first event.
std::vector<std::string> LoadFailureKinds() {
  std::vector<std::string> kinds;
  for (const auto reason :
       {TLoadFailureReason::Refused, TLoadFailureReason::Reset, TLoadFailureReason::HostNotFound,
        TLoadFailureReason::TimedOut, TLoadFailureReason::Unreachable,
        TLoadFailureReason::Certificate, TLoadFailureReason::Insecure})
    kinds.emplace_back(LoadFailureKind(reason));
  return kinds;
}

// The results silent print jobs are counted by (PrintResultLabel), and refused requests.
std::vector<std::string> PrintJobResults() {
  std::vector<std::string> results;
  for (const auto result : {TPrintResult::Printed, TPrintResult::NoQueue, TPrintResult::Stopped,
                            TPrintResult::Rejecting, TPrintResult::Aborted,
                            TPrintResult::Unreachable, TPrintResult::Failed})
    results.emplace_back(PrintResultLabel(result));
  results.emplace_back("refused");
  return results;
}

}  // namespace

const char* LoadFailureKind(TLoadFailureReason reason) {
  switch (reason) {
    case TLoadFailureReason::Refused:
      return "refused";
    case TLoadFailureReason::Reset:
      return "reset";
    case TLoadFailureReason::HostNotFound:
      return "host_not_found";
    case TLoadFailureReason::TimedOut:
      return "timed_out";
    case TLoadFailureReason::Unreachable:
      return "unreachable";
    case TLoadFailureReason::Certificate:
      return "certificate";
    case TLoadFailureReason::Insecure:
      return "insecure";
    case TLoadFailureReason::NotNetwork:
      break;
  }
  return "other";
}

std::string RenderMetrics(const TMetricsSnapshot& s) {
  TExposition e(s.Account);
  e.Single("quillon_up", "gauge", "1 while the terminal runs, 0 once it has ended.",
           s.Up ? "1" : "0");
  e.Single("quillon_start_time_seconds", "gauge", "When the terminal started, since the epoch.",
           Number(s.StartTimeSeconds));
  e.Family("quillon_build_info", "gauge", "The terminal's version; always 1.");
  e.Sample("quillon_build_info", "1", "version", s.Version);
  e.ByLabel("quillon_bridge_messages_total", "Page bridge messages acted on, by kind.", "kind",
            s.BridgeMessages, BridgeMessageKinds());
  e.ByLabel("quillon_bridge_refusals_total", "Page bridge calls refused, by cause.", "cause",
            s.BridgeRefusals, kRefusalCauses);
  e.Single("quillon_display_writes_total", "counter", "Writes to the customer display.",
           std::to_string(s.DisplayWrites));
  e.Single("quillon_display_write_errors_total", "counter",
           "Failed writes to the customer display (each turns it off).",
           std::to_string(s.DisplayWriteErrors));
  e.Single("quillon_display_connected", "gauge", "1 while the customer display's port is open.",
           s.DisplayConnected ? "1" : "0");
  // Without a configured screen the whole family is absent, which keeps that case apart from 0, a
  // configured screen that can be shown.
  if (s.CustomerScreenConfigured)
    e.Single("quillon_customer_screen_unavailable", "gauge",
             "1 while the configured customer screen cannot be shown.",
             s.CustomerScreenUnavailable ? "1" : "0");
  e.Single("quillon_crash_recoveries_total", "counter",
           "Pages reloaded after their web process stopped.", std::to_string(s.CrashRecoveries));
  e.Single("quillon_restarts_total", "counter",
           "Restarts of the terminal by its supervisor after an abnormal end.",
           std::to_string(s.Restarts));
  e.ByLabel("quillon_load_failures_total", "Main page loads that failed for a network reason.",
            "kind", s.LoadFailures, LoadFailureKinds());
  e.Single("quillon_offline_seconds_total", "counter",
           "Time the service could not be reached and the outage page was shown.",
           Number(s.OfflineSeconds));
  e.Single("quillon_memory_bytes", "gauge",
           "Proportional set size of the terminal and all its processes.",
           std::to_string(s.MemoryBytes));
  e.ByLabel("quillon_print_jobs_total",
            "Pages' print jobs without a dialog, by result; refused: over the bound.", "result",
            s.PrintJobs, PrintJobResults());
  return e.Text();
}

// Works byte by byte with fixed ASCII ranges, so a slash cannot lead out of the folder and a
// two-byte UTF-8 letter becomes two underscores: shop/anna gives quillon-shop_anna.prom.
std::string MetricsFileName(const std::string& account) {
  std::string name;
  for (const char c : account) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    name += plain ? c : '_';
  }
  return "quillon-" + name + ".prom";
}

bool WriteMetricsFile(const std::filesystem::path& folder, const TMetricsSnapshot& snapshot,
                      std::string* error) {
  const std::string fileName = MetricsFileName(snapshot.Account);
  const std::filesystem::path target = folder / fileName;
  // Returns false so that callers can return its result directly; code is taken before the string
  // work can change errno.
  const auto fail = [error, &target](const char* step, int code) {
    if (error)
      *error = "cannot " + std::string(step) + " " + target.string() + ": " + std::strerror(code);
    return false;
  };
  // The collector reads only "*.prom": the temporary name never matches it.
  std::string temp = (folder / ("." + fileName + ".XXXXXX")).string();
  // mkstemp replaces the X's inside temp itself, so the later rename and unlink use the name
  // really created.
  const int fd = mkstemp(temp.data());
  if (fd < 0) return fail("make a temporary file for", errno);
  const std::string text = RenderMetrics(snapshot);
  // mkstemp creates the file for its owner alone; fchmod sets the mode whatever the umask. From
  // here code keeps the first error, and later steps except close and the cleanup are skipped.
  int code = fchmod(fd, 0644) == 0 ? 0 : errno;
  for (std::size_t done = 0; code == 0 && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno; EIO stands in for it, so the loop ends instead of spinning.
    if (n <= 0)
      code = n < 0 ? errno : EIO;
    else
      done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a power cut could leave the final name on
  // an incomplete file.
  if (code == 0 && fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code == 0 && std::rename(temp.c_str(), target.c_str()) == 0) return true;
  // code still 0 means the rename itself failed; errno is saved before unlink can overwrite it.
  if (code == 0) code = errno;
  ::unlink(temp.c_str());
  return fail("write", code);
}

std::string LoginAccount() {
  const uid_t uid = geteuid();
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // The entry's strings lie in buffer, so the name is copied into the result before buffer goes. A
  // missing entry and one too large for 4096 bytes both lead to the numeric id.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return std::to_string(uid);
}

namespace {

// The parent of each process, from /proc/<pid>/stat (the field after the command's ')').
std::map<pid_t, pid_t> ParentsOfAll() {
  std::map<pid_t, pid_t> parents;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    // Only all-digit names are processes, which also lets stol below parse the whole name.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The command may itself contain spaces and parentheses, so the last ')' counts: in "12 (a) b)
    // S 1" the rest is "S 1", state and then parent.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent)
      parents[static_cast<pid_t>(std::stol(name))] = static_cast<pid_t>(parent);
  }
  return parents;
}

// The colon in the prefix keeps out lines such as "Pss_Anon:". The figure is in KiB: "Pss: 1500
// kB" gives 1536000. An unreadable or ended process gives 0.
std::uint64_t PssOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Pss:", 0) != 0) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t kib = 0;
    if (fields >> kib) return kib * 1024;
  }
  return 0;
}

}  // namespace

// Proportional sizes split a shared page among the processes that map it, so the sum does not
// count it once per process. The parents are read once, before the walk.
std::uint64_t ProcessTreePss(pid_t root) {
  const auto parents = ParentsOfAll();
  std::set<pid_t> tree{root};
  // Descendants may have lower numbers than their parents (numbers wrap): repeat until stable.
  for (bool grew = true; grew;) {
    grew = false;
    // With root 500, child 700 and grandchild 30, the first pass meets 30 before 700 is in the
    // tree and adds only 700; the second adds 30; the third adds nothing and ends the loop.
    for (const auto& [pid, parent] : parents)
      if (tree.count(parent) && tree.insert(pid).second) grew = true;
  }
  std::uint64_t sum = 0;
  for (const pid_t pid : tree) sum += PssOf(pid);
  return sum;
}

}  // namespace quillon
