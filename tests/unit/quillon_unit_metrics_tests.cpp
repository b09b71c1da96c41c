// The metrics file as the node exporter's textfile collector reads it: parsed back line by
// line, replaced whole while a reader keeps reading it, and the process tree's memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AccountChild.h"
#include "Metrics.h"
#include "TempFolder.h"

using namespace quillon::test;

namespace quillon {
namespace {

// One sample line taken apart. Value stays text, so the tests compare the written digits exactly:
// 12.25 and 12.250 would differ.
struct TSample {
  std::string Name;
  std::map<std::string, std::string> Labels;
  std::string Value;
};

// What ParseExposition gathers. Once Error is set the parse stops, so the other members then hold
// only what came before the bad line.
struct TParsed {
  std::map<std::string, std::string> Types;  // by family
  std::set<std::string> Helps;
  std::vector<TSample> Samples;
  std::string Error;  // the first line that is not in the exposition format
};

// A strict reader of the text exposition format: every sample's family has HELP and TYPE
// lines before it, each family's lines stand together, label values are unescaped.
TParsed ParseExposition(const std::string& text) {
  TParsed p;
  // This has to be looked at before the loop: std::getline returns a last line the same way with
  // or without its line feed. An empty text passes.
  if (!text.empty() && text.back() != '\n') p.Error = "no final line feed";
  std::istringstream in(text);
  std::string line;
  std::string current;
  // Families whose lines have ended. With header lines for A, B and then A again, A is closed when
  // B begins, so its return is reported as a split family.
  std::set<std::string> closed;
  while (p.Error.empty() && std::getline(in, line)) {
    if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) {
      // Both prefixes are seven characters long, so what is left is the family name, a space and
      // the help text or type.
      std::istringstream f(line.substr(7));
      std::string name, rest;
      f >> name;
      std::getline(f, rest);
      if (name != current) {
        if (closed.count(name)) p.Error = "family split: " + line;
        if (!current.empty()) closed.insert(current);
        current = name;
      }
      if (line[2] == 'H')
        p.Helps.insert(name);
      else
        p.Types[name] = rest.substr(rest.find_first_not_of(' '));
      continue;
    }
    TSample s;
    // The name ends at the brace of a label set or at the space before the value. With neither of
    // them i is npos, and the size check further down reports the line as malformed.
    std::size_t i = line.find_first_of("{ ");
    s.Name = line.substr(0, i);
    if (i != std::string::npos && line[i] == '{') {
      ++i;
      while (i < line.size() && line[i] != '}') {
        // A label is cut at the =" that ends its key: for kind="reset" the key is kind and the
        // value starts two characters after the equals sign. If no =" follows, the loop is left
        // and the check for a space decides about the line.
        const std::size_t eq = line.find("=\"", i);
        if (eq == std::string::npos) break;
        const std::string key = line.substr(i, eq - i);
        std::string value;
        for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
          // A backslash makes the next character part of the value, so an escaped quote does not
          // end it. Backslash and n give a line feed; any other escaped character stands for
          // itself.
          if (line[i] == '\\' && i + 1 < line.size()) {
            ++i;
            value += line[i] == 'n' ? '\n' : line[i];
          } else {
            value += line[i];
          }
        }
        s.Labels[key] = value;
        // Steps over the closing quote, and then over a comma if another label follows.
        ++i;
        if (i < line.size() && line[i] == ',') ++i;
      }
      ++i;
    }
    // A space must come straight after the name or the closing brace. A label set that is not
    // closed has run i past the end of the line and is caught here too.
    if (i >= line.size() || line[i] != ' ') {
      p.Error = "malformed sample: " + line;
      break;
    }
    s.Value = line.substr(i + 1);
    // The name must equal the family name exactly, and both HELP and TYPE must already have been
    // read. HELP or TYPE lines that come after the sample are too late.
    if (s.Name != current || !p.Helps.count(s.Name) || !p.Types.count(s.Name))
      p.Error = "sample outside its family: " + line;
    p.Samples.push_back(std::move(s));
  }
  return p;
}

// Gives the first sample of that name which carries at least the labels asked for. Other labels
// are ignored, so an empty map accepts any sample of the family, and a case may name kind without
// account.
std::string ValueOf(const TParsed& p, const std::string& name,
                    const std::map<std::string, std::string>& labels) {
  for (const auto& s : p.Samples) {
    if (s.Name != name) continue;
    bool match = true;
    for (const auto& [k, v] : labels)
      if (!s.Labels.count(k) || s.Labels.at(k) != v) match = false;
    if (match) return s.Value;
  }
  return "<missing>";
}

TMetricsSnapshot Example() {
  TMetricsSnapshot s;
  s.Account = "counter1";
  s.Version = "1.2.3";
  // Needs eleven significant digits. A stream's default six would write 1.765e+09, which the
  // comparison as text would show.
  s.StartTimeSeconds = 1765000000.5;
  s.BridgeMessages = {{"JSGETPAYMONEY", 3}, {"JSLOGINPAGELOAD", 1}};
  s.BridgeRefusals = {{"origin", 2}};
  s.DisplayWrites = 7;
  s.DisplayWriteErrors = 1;
  s.DisplayConnected = false;
  s.CustomerScreenConfigured = true;
  s.CustomerScreenUnavailable = true;
  s.CrashRecoveries = 2;
  s.Restarts = 5;
  s.LoadFailures = {{"refused", 4}};
  s.OfflineSeconds = 12.25;
  s.MemoryBytes = 123456789;
  s.PrintJobs = {{"printed", 6}, {"stopped", 1}};
  return s;
}

TEST(Metrics, TheFileWrittenReadsBackWithEveryFigure) {
  TTempFolder folder;
  std::string error;
  ASSERT_TRUE(WriteMetricsFile(folder.Path(), Example(), &error)) << error;
  const auto file = folder / "quillon-counter1.prom";
  const TParsed p = ParseExposition(ReadBytes(file));
  ASSERT_EQ(p.Error, "");
  const std::map<std::string, std::string> a{{"account", "counter1"}};
  struct TCase {
    std::string Name;
    std::map<std::string, std::string> Labels;
    std::string Value;
    std::string Type;
  } cases[] = {
      {"quillon_up", a, "1", "gauge"},
      {"quillon_start_time_seconds", a, "1765000000.5", "gauge"},
      {"quillon_build_info", {{"account", "counter1"}, {"version", "1.2.3"}}, "1", "gauge"},
      {"quillon_bridge_messages_total", {{"kind", "JSGETPAYMONEY"}}, "3", "counter"},
      {"quillon_bridge_messages_total", {{"kind", "JSLOGINPAGELOAD"}}, "1", "counter"},
      {"quillon_bridge_refusals_total", {{"cause", "origin"}}, "2", "counter"},
      {"quillon_display_writes_total", a, "7", "counter"},
      {"quillon_display_write_errors_total", a, "1", "counter"},
      {"quillon_display_connected", a, "0", "gauge"},
      {"quillon_customer_screen_unavailable", a, "1", "gauge"},
      {"quillon_crash_recoveries_total", a, "2", "counter"},
      {"quillon_restarts_total", a, "5", "counter"},
      {"quillon_load_failures_total", {{"kind", "refused"}}, "4", "counter"},
      {"quillon_offline_seconds_total", a, "12.25", "counter"},
      {"quillon_memory_bytes", a, "123456789", "gauge"},
      {"quillon_print_jobs_total", {{"result", "printed"}}, "6", "counter"},
      {"quillon_print_jobs_total", {{"result", "stopped"}}, "1", "counter"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ValueOf(p, c.Name, c.Labels), c.Value) << c.Name;
    EXPECT_EQ(p.Types.count(c.Name) ? p.Types.at(c.Name) : "", c.Type) << c.Name;
  }
  // The cases for labelled families leave out the account, so its presence is checked here for
  // each sample; at() throws if the label is missing.
  for (const auto& s : p.Samples) EXPECT_EQ(s.Labels.at("account"), "counter1") << s.Name;
  // The node exporter runs as an account of its own.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing else is left in the folder.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path())) ++files;
  EXPECT_EQ(files, 1);
  // Without a customer screen configured there is no series for it.
  TMetricsSnapshot none = Example();
  // CustomerScreenUnavailable is still true in this copy, so only the configured flag can remove
  // the series. The search covers the whole text, so HELP and TYPE lines must be gone as well.
  none.CustomerScreenConfigured = false;
  EXPECT_EQ(RenderMetrics(none).find("quillon_customer_screen"), std::string::npos);
}

TEST(Metrics, LabelValuesAndFileNamesStayWithinTheFormat) {
  TMetricsSnapshot s = Example();
  // Quote, backslash and line feed each need escaping in a label value. In the file name those
  // three and the slash become underscores while dots stay, so the three dots before prom are two
  // from the account and one from the suffix.
  s.Account = "o\"dd\\ac\ncount/..";
  s.Version = "2\"x";
  const TParsed p = ParseExposition(RenderMetrics(s));
  ASSERT_EQ(p.Error, "");
  EXPECT_EQ(ValueOf(p, "quillon_build_info", {{"account", s.Account}, {"version", "2\"x"}}), "1");
  EXPECT_EQ(MetricsFileName(s.Account), "quillon-o_dd_ac_count_...prom");
  EXPECT_EQ(MetricsFileName("kasse-2.b_x"), "quillon-kasse-2.b_x.prom");
  // Families without samples still parse (a fresh start counts nothing yet).
  TMetricsSnapshot empty;
  empty.Account = "a";
  EXPECT_EQ(ParseExposition(RenderMetrics(empty)).Error, "");
}

// A fresh start has a 0 for every known label value of each labelled family, so rate() and
// increase() count each first event; counted values keep their counts.
TEST(Metrics, EveryKnownLabelValueHasASampleFromTheFirstWrite) {
  TMetricsSnapshot fresh;
  fresh.Account = "a";
  const TParsed p = ParseExposition(RenderMetrics(fresh));
  ASSERT_EQ(p.Error, "");
  const std::map<std::string, std::vector<std::string>> known = {
      {"quillon_bridge_messages_total",
       {"JSLOGINPAGELOAD", "JSLOGINBUTTONCLICK", "JSGETPAYMONEY", "JSPAYBUTTONCLICK",
        "JSSAVEUSERPW", "JSCANCELPAY"}},
      {"quillon_bridge_refusals_total", {"origin", "too_long", "backlog_full", "login_fill"}},
      {"quillon_load_failures_total",
       {"refused", "reset", "host_not_found", "timed_out", "unreachable", "certificate",
        "insecure"}},
      {"quillon_print_jobs_total",
       {"printed", "no_queue", "stopped", "rejecting", "aborted", "unreachable", "failed",
        "refused"}},
  };
  for (const auto& [family, values] : known) {
    const std::string label = family == "quillon_bridge_refusals_total" ? "cause"
                              : family == "quillon_print_jobs_total"    ? "result"
                                                                        : "kind";
    std::size_t samples = 0;
    // Adds one for each sample of the family. Together with the lookups below, the equal count
    // rules out an extra or repeated series.
    for (const auto& s : p.Samples) samples += s.Name == family;
    EXPECT_EQ(samples, values.size()) << family;
    for (const auto& v : values) EXPECT_EQ(ValueOf(p, family, {{label, v}}), "0") << family << v;
  }
  const TParsed counted = ParseExposition(RenderMetrics(Example()));
  EXPECT_EQ(ValueOf(counted, "quillon_bridge_refusals_total", {{"cause", "origin"}}), "2");
  EXPECT_EQ(ValueOf(counted, "quillon_bridge_refusals_total", {{"cause", "too_long"}}), "0");
  EXPECT_EQ(ValueOf(counted, "quillon_load_failures_total", {{"kind", "reset"}}), "0");
}

TEST(Metrics, AReaderNeverSeesAPartOfTheFile) {
  TTempFolder folder;
  const auto file = folder / "quillon-counter1.prom";
  TMetricsSnapshot s = Example();
  // The file must exist before the reader starts, or its first read could find nothing and count
  // as a torn file.
  ASSERT_TRUE(WriteMetricsFile(folder.Path(), s));
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::string bad;
  std::thread reader([&] {
    while (!done) {
      const std::string text = ReadBytes(file);
      const TParsed p = ParseExposition(text);
      // An empty file, or one cut at a line end, can still parse without an error, so a known
      // figure must be there too.
      if (!p.Error.empty() || ValueOf(p, "quillon_memory_bytes", {}) == "<missing>") {
        bad = text;
        return;
      }
      ++reads;
    }
  });
  for (int i = 0; i < 300 && bad.empty(); ++i) {
    s.DisplayWrites = i;
    // Sizes change from write to write: a torn file would show.
    s.BridgeMessages["kind" + std::to_string(i % 7)] = i;
    ASSERT_TRUE(WriteMetricsFile(folder.Path(), s));
  }
  // Must come before the join, as the reader loops until it sees this.
  done = true;
  reader.join();
  EXPECT_EQ(bad, "");
  // If no read had succeeded, an empty bad would prove nothing.
  EXPECT_GT(reads.load(), 0);
}

TEST(Metrics, AFolderThatCannotTakeTheFileKeepsTheOldOne) {
  TTempFolder folder;
  std::string error;
  EXPECT_FALSE(WriteMetricsFile(folder / "missing", Example(), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // As an ordinary account sees it (root may write into a read-only folder): the file kept.
  const auto attempt = [&]() -> std::string {
    if (!WriteMetricsFile(folder.Path(), Example())) return "the first write failed";
    // Without the write permission no entry can be created or renamed in the folder, while read
    // and execute still let the old file be opened.
    std::filesystem::permissions(
        folder.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    TMetricsSnapshot changed = Example();
    changed.CrashRecoveries = 99;
    if (WriteMetricsFile(folder.Path(), changed)) return "written into a read-only folder";
    return ReadBytes(folder / "quillon-counter1.prom");
  };
  std::string kept;
  if (geteuid() == 0) {
    const TAccount account{64107, 64107, {}};
    // The account must own the folder, both to write the first file and to be allowed to change
    // the permissions.
    ASSERT_EQ(chown(folder.Path().c_str(), account.Uid, account.Gid), 0);
    kept = RunAs(account, attempt);
  } else {
    kept = attempt();
  }
  const TParsed p = ParseExposition(kept);
  // 2 comes from Example(); 99 would mean that the second write got through.
  EXPECT_EQ(ValueOf(p, "quillon_crash_recoveries_total", {}), "2") << kept.substr(0, 200);
}

TEST(Metrics, MemoryCountsTheProcessAndItsDescendants) {
  // 64 shifted left by 20 bits is 67108864 bytes, or 64 MiB, which stands out against what a small
  // process uses.
  constexpr std::size_t kChildBytes = 64u << 20;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // one group with the grandchild, ended together
    // A grandchild holds the memory: the tree is followed down more than one level.
    if (fork() == 0) {
      char* block = static_cast<char*>(malloc(kChildBytes));
      // Writing to the block makes its pages resident. Memory that is only allocated would hardly
      // show in the figure.
      std::memset(block, 1, kChildBytes);
      (void)!write(ready[1], "x", 1);
      pause();
    }
    // Keeps the child as the living link between this process and the grandchild, and stops it
    // from running on into the rest of the test.
    pause();
  }
  char c = 0;
  // Blocks until the grandchild has filled its block. The child set its group before that fork, so
  // the group exists by now as well.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  const std::uint64_t tree = ProcessTreePss(getpid());
  const std::uint64_t childTree = ProcessTreePss(child);
  // A negative pid signals the whole group and so ends the grandchild too, which waitpid could not
  // reach because it is not a direct child.
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // The child itself holds no such block, so this figure can only be reached by counting the
  // grandchild.
  EXPECT_GE(childTree, kChildBytes);
  // This process's tree holds the child's and its own memory.
  EXPECT_GT(tree, childTree);
  // Above the highest pid Linux can give out (4194304), so no such process exists and the sum must
  // be 0.
  EXPECT_EQ(ProcessTreePss(999999999), 0u);
}

}  // namespace
}  // namespace quillon
