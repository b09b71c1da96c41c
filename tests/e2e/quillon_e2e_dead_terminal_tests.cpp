// The program as the operator starts it, killed with SIGKILL while it writes its metrics into
// a folder a real node exporter reads: the file it leaves says it is up, and README's alert
// rule, evaluated by promtool on the exporter's values, catches it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "LoopbackHttpServer.h"
#include "MainLoop.h"
#include "Metrics.h"
#include "NodeExporter.h"
#include "ProgramCopy.h"
#include "TempFolder.h"

namespace quillon::test {
namespace {

struct TCommandResult {
  int Status = -1;
  std::string Output;  // standard output and error
};

TCommandResult RunShell(const std::string& command) {
  TCommandResult result;
  FILE* out = popen((command + " 2>&1").c_str(), "r");
  if (!out) return result;
  char buffer[4096];
  while (const std::size_t n = fread(buffer, 1, sizeof buffer, out))
    result.Output.append(buffer, n);
  const int status = pclose(out);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string FileTextOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string ReadmeText() {
  return FileTextOf(QUILLON_TEST_README);
}

// The expression of README's example alert rule `alert`, as the lines of its folded block
// ("expr: >"); "" when README has no such rule.
std::string ReadmeAlertExpression(const std::string& alert) {
  const std::string readme = ReadmeText();
  const auto rule = readme.find("- alert: " + alert + "\n");
  if (rule == std::string::npos) return "";
  const auto expr = readme.find("expr: >\n", rule);
  if (expr == std::string::npos) return "";
  const auto lineStart = readme.rfind('\n', expr) + 1;
  const std::size_t indent = expr - lineStart;
  std::istringstream lines(readme.substr(expr + 8));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') <= indent) break;
    text += line.substr(line.find_first_not_of(' ')) + "\n";
  }
  return text;
}

// The sample line of name for account in a scrape, without its value.
std::string SeriesOf(const std::string& scraped, const std::string& name,
                     const std::string& label) {
  std::istringstream lines(scraped);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + "{", 0) == 0 && line.find(label) != std::string::npos)
      return line.substr(0, line.rfind(' '));
  return "";
}

// A terminal killed with SIGKILL leaves its file saying it is up; README's alert rule catches
// it from the node exporter's figures within a few write periods, and not a terminal that
// closed. The alert's expression is evaluated by promtool on series holding the exporter's
// scraped values from then on (what the exporter goes on serving for a dead terminal's file).
TEST(MetricsOfADeadTerminal, AreCaughtByReadmesAlertAndStartWithZeroSamples) {
  TTempFolder folder, home, metrics, work;
  int port = 0;
  const pid_t exporter = StartNodeExporter(metrics.Path(), &port);
  if (exporter <= 0) GTEST_SKIP() << "prometheus-node-exporter is not installed";
  TLoopbackHttpServer server;
  server.Serve(kStartPath, "<!doctype html><title>Start</title>Start");
  LayOutProgramFolder(folder.Path(), server);
  std::ofstream(folder / "Deployment.ini", std::ios::app)
      << "[Monitoring]\nMetricsFolder=" << metrics.Path().string() << "\n";
  const std::string program = CopyProgramInto(QUILLON_TEST_PROGRAM, folder.Path()).string();
  const pid_t terminal = fork();
  if (terminal == 0) {
    // A group of its own: the terminal dies whole, its supervisor with it.
    setpgid(0, 0);
    setenv("HOME", home.Path().c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(terminal, terminal);
  const std::string account = "account=\"" + LoginAccount() + "\"";
  std::string scraped;
  EXPECT_TRUE(RunUntil([&] {
    scraped = Scrape(port);
    return Sample(scraped, "quillon_up", {account}) == "1";
  })) << scraped;
  // Every labelled family has its zero samples in the first file.
  for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
           {"quillon_bridge_messages_total", "kind=\"JSGETPAYMONEY\""},
           {"quillon_bridge_messages_total", "kind=\"JSCANCELPAY\""},
           {"quillon_bridge_refusals_total", "cause=\"origin\""},
           {"quillon_bridge_refusals_total", "cause=\"login_fill\""},
           {"quillon_load_failures_total", "kind=\"refused\""},
           {"quillon_load_failures_total", "kind=\"certificate\""}})
    EXPECT_EQ(Sample(scraped, name, {account, label}), "0") << name << label << "\n" << scraped;
  const std::string file = (metrics.Path() / MetricsFileName(LoginAccount())).string();
  const std::string promtool = QUILLON_PROMTOOL;
  const bool havePromtool = !promtool.empty() && access(promtool.c_str(), X_OK) == 0;
  if (havePromtool) {
    const auto lint = RunShell("'" + promtool + "' check metrics < '" + file + "'");
    EXPECT_EQ(lint.Status, 0) << lint.Output;
  }

  kill(-terminal, SIGKILL);
  waitpid(terminal, nullptr, 0);
  const double killedAt = static_cast<double>(std::time(nullptr));
  scraped = Scrape(port);
  kill(exporter, SIGTERM);
  waitpid(exporter, nullptr, 0);
  // What the exporter serves for the dead terminal: up, and the file's last write.
  EXPECT_EQ(Sample(scraped, "quillon_up", {account}), "1");
  const std::string up = SeriesOf(scraped, "quillon_up", account);
  // The exporter names the file by its path (Debian 12's) or by its name alone.
  const std::string mtime =
      SeriesOf(scraped, "node_textfile_mtime_seconds", MetricsFileName(LoginAccount()) + "\"");
  ASSERT_NE(up, "") << scraped;
  ASSERT_NE(mtime, "") << scraped;
  const double age = killedAt - std::stod(Sample(scraped, "node_textfile_mtime_seconds"));
  EXPECT_GE(age, 0);

  const std::string expression = ReadmeAlertExpression("QuillonTerminalDied");
  ASSERT_NE(expression, "") << "README has no alert rule QuillonTerminalDied";
  if (!havePromtool)
    GTEST_SKIP() << "promtool (Debian's prometheus) is not installed: README's alert is not "
                    "evaluated";
  // Series as a Prometheus server scraping this machine (instance "counter:9100") holds them,
  // time 0 being the moment of the kill; a second terminal closed at the same moment wrote
  // quillon_up 0 and does not alert.
  const auto withInstance = [](const std::string& series) {
    return series.substr(0, series.size() - 1) + ",instance=\"counter:9100\"}";
  };
  const std::string closedUp = "quillon_up{account=\"closed\",instance=\"counter:9100\"}";
  const std::string closedMtime =
      "node_textfile_mtime_seconds{file=\"/var/lib/prometheus/node-exporter/quillon-closed.prom\","
      "instance=\"counter:9100\"}";
  std::string times, ones, zeros;
  for (int i = 0; i < 12; ++i) {
    times += (i ? " " : "") + std::to_string(-age);
    ones += i ? " 1" : "1";
    zeros += i ? " 0" : "0";
  }
  std::ofstream(work / "rules.yml") << "groups:\n  - name: quillon\n    rules:\n"
                                    << "      - alert: QuillonTerminalDied\n        expr: >\n"
                                    << [&] {
                                         std::istringstream lines(expression);
                                         std::string indented;
                                         for (std::string l; std::getline(lines, l);)
                                           indented += "          " + l + "\n";
                                         return indented;
                                       }();
  std::ofstream(work / "test.yml")
      << "rule_files: [rules.yml]\nevaluation_interval: 30s\ntests:\n  - interval: 30s\n"
      << "    input_series:\n"
      << "      - series: '" << withInstance(up) << "'\n        values: '" << ones << "'\n"
      << "      - series: '" << withInstance(mtime) << "'\n        values: '" << times << "'\n"
      << "      - series: '" << closedUp << "'\n        values: '" << zeros << "'\n"
      << "      - series: '" << closedMtime << "'\n        values: '" << times << "'\n"
      << "    alert_rule_test:\n"
      // Two write periods after the last write: not yet.
      << "      - eval_time: 30s\n        alertname: QuillonTerminalDied\n        exp_alerts: []\n"
      // Four write periods after it: the dead terminal, and only it.
      << "      - eval_time: 2m\n        alertname: QuillonTerminalDied\n        exp_alerts:\n"
      << "          - exp_labels: {account: \"" << LoginAccount()
      << "\", instance: \"counter:9100\"}\n";
  const auto evaluated =
      RunShell("cd '" + work.Path().string() + "' && '" + promtool + "' test rules test.yml");
  EXPECT_EQ(evaluated.Status, 0) << evaluated.Output << "\n" << FileTextOf(work / "test.yml");
}

}  // namespace
}  // namespace quillon::test
