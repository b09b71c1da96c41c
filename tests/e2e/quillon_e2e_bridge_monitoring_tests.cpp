// Monitoring end to end: the real window with a pseudo-terminal display and the service on
// 127.0.0.1 writes its metrics file into a folder a real node exporter reads; `quillon --status`
// (the real program, as support runs it) asks the window over the session bus; the journal
// events come through GLib's log writer.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "BridgeProgram.h"
#include "JournalEvent.h"
#include "Metrics.h"
#include "NodeExporter.h"
#include "TempFolder.h"
#include "WindowParts.h"

namespace quillon::test {
namespace {

const std::string kPayPage = PaymentPage();

// A login a page asks the terminal to remember: none of it may appear in monitoring.
const char* kCode = "U7731code";
const char* kAuth = "A5309auth";
const char* kPassword = "Pw0rd-secret-55";

TCommandResult Status(bool json = false) {
  std::vector<std::string> argv = {QUILLON_TEST_PROGRAM, "--status"};
  if (json) argv.push_back("--json");
  return RunCommand(argv);
}

class TMonitoringTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    // Capturing starts before the program does, so that events logged during the start are among
    // the records too.
    TLogCapture::Install();
    Metrics = std::make_unique<TTempFolder>();
    StartProgram({{"/pay.html", kPayPage}}, {}, "PasswordKey=20180611",
                 [](const std::filesystem::path& folder) {
                   // Opened for appending, so the settings already in the file stay and the
                   // section is added after them.
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[Monitoring]\nMetricsFolder=" << Metrics->Path().string() << "\n";
                 });
    ASSERT_TRUE(Load(StartUrl("/pay.html")));
    StartExporter();
  }
  static void TearDownTestSuite() {
    // The program stops first because the check below reads the file written at its exit. The
    // folder goes last, since both that check and the exporter still use it.
    StopProgram();
    // The file written at exit says the terminal is no longer up.
    EXPECT_EQ(Sample(FileText(), "quillon_up"), "0");
    // The test on the pid matters: it is -1 when no exporter was started, and kill with -1 signals
    // every process the user may signal.
    if (ExporterPid > 0) {
      kill(ExporterPid, SIGTERM);
      waitpid(ExporterPid, nullptr, 0);
    }
    Metrics.reset();
  }

 protected:
  static void StartExporter() { ExporterPid = StartNodeExporter(Metrics->Path(), &ExporterPort); }
  // The exporter's view right after the window wrote its file.
  static std::string WriteAndScrape() {
    Terminal->WriteMetrics();
    return Scrape(ExporterPort);
  }
  static std::string FileText() {
    std::ifstream in(Metrics->Path() / MetricsFileName(LoginAccount()));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::unique_ptr<TTempFolder> Metrics;
  static pid_t ExporterPid;
  static int ExporterPort;
};

std::unique_ptr<TTempFolder> TMonitoringTest::Metrics;
pid_t TMonitoringTest::ExporterPid = -1;
int TMonitoringTest::ExporterPort = 0;

TEST_F(TMonitoringTest, APaymentACrashAndAStoredLoginAreCountedAndNothingSecretShows) {
  ASSERT_TRUE(Run("typeAmount('12.5')"));
  EXPECT_EQ(Display(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(
      Run("myextension.delphicallback(2005, " +
          JsText(JsonObject({{"usercode", kCode}, {"authcode", kAuth}, {"userpass", kPassword}})) +
          ")"));
  ASSERT_TRUE(BridgeIdle());
  // The page's web process crashes; the page comes back.
  const int hits = Server->Hits("/pay.html");
  auto processes = DescendantProcesses("WebKitWebProces");
  ASSERT_FALSE(processes.empty());
  for (int pid : processes) kill(pid, SIGKILL);
  ASSERT_TRUE(RunUntil([&] { return Server->Hits("/pay.html") > hits; }));
  ASSERT_TRUE(RunUntil([] { return Loaded(View(), StartUrl("/pay.html")); }));
  ASSERT_TRUE(RunUntil([] { return Terminal->BridgeChannelCount() == 1; }));

  // The journal event of the crash, with its figures.
  const auto crashes =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::CrashRecovered).MessageId);
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0].at("QUILLON_EVENT"), "crash-recovered");
  EXPECT_EQ(crashes[0].at("QUILLON_CRASH_RECOVERIES"), "1");
  EXPECT_EQ(crashes[0].at("QUILLON_REASON"), "crashed");
  EXPECT_EQ(crashes[0].at("SYSLOG_IDENTIFIER"), "quillon");

  // The status support sees: all well.
  const auto status = Status();
  EXPECT_EQ(status.Status, 0) << status.Output;
  for (const char* part : {": OK", "COM2 open", "extension said hello", "JSGETPAYMONEY 1",
                           "JSSAVEUSERPW 1", "1 crash recoveries", "service          reachable"})
    EXPECT_NE(status.Output.find(part), std::string::npos) << part << "\n" << status.Output;
  const auto json = Status(true);
  EXPECT_EQ(json.Status, 0) << json.Output;
  EXPECT_NE(json.Output.find("\"crash_recoveries_today\": 1"), std::string::npos) << json.Output;

  if (ExporterPid <= 0)
    GTEST_SKIP() << "prometheus-node-exporter is not installed (" << QUILLON_NODE_EXPORTER
                 << "): the exporter's part is not run";
  const std::string scraped = WriteAndScrape();
  const std::string account = "account=\"" + LoginAccount() + "\"";
  struct TCase {
    const char* Name;
    std::vector<std::string> Labels;
    const char* Value;
  } cases[] = {
      {"quillon_up", {account}, "1"},
      {"quillon_bridge_messages_total", {account, "kind=\"JSGETPAYMONEY\""}, "1"},
      {"quillon_bridge_messages_total", {"kind=\"JSSAVEUSERPW\""}, "1"},
      {"quillon_display_writes_total", {account}, "2"},  // the clear at the open, the amount
      {"quillon_display_write_errors_total", {account}, "0"},
      {"quillon_display_connected", {account}, "1"},
      {"quillon_crash_recoveries_total", {account}, "1"},
      {"quillon_offline_seconds_total", {account}, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sample(scraped, c.Name, c.Labels), c.Value) << c.Name;
  EXPECT_NE(Sample(scraped, "quillon_build_info", {"version=\""}), "<missing>");
  // Its memory is at least this process's own share (the window runs here).
  EXPECT_GT(std::stod(Sample(scraped, "quillon_memory_bytes")), 50e6);
  // The exporter read the file without an error.
  EXPECT_EQ(Sample(scraped, "node_textfile_scrape_error"), "0") << scraped;

  for (const std::string& text : {FileText(), status.Output, json.Output})
    for (const char* secret : {kCode, kAuth, kPassword})
      EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(TMonitoringTest, AnUnpluggedDisplayAndADownServiceShowAndFailTheStatus) {
  Pty->Unplug();
  ASSERT_TRUE(Run("typeAmount('3')"));
  ASSERT_TRUE(RunUntil([] { return !Terminal->TerminalStatus().DisplayOpen; }));
  auto status = Status();
  EXPECT_EQ(status.Status, 1) << status.Output;
  EXPECT_NE(status.Output.find("COM2 UNPLUGGED"), std::string::npos) << status.Output;
  EXPECT_NE(status.Output.find("PROBLEM: customer display on COM2"), std::string::npos);

  const auto lost =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::DisplayLost).MessageId);
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.back().at("QUILLON_CAUSE"), "write");
  EXPECT_EQ(lost.back().at("QUILLON_PORT"), "2");

  // The service goes away: the next page cannot be fetched.
  Server->StopListening();
  Parts(*Window).Chromium1.LoadURL(StartUrl("/pay.html?again"));
  ASSERT_TRUE(RunUntil([] { return !Terminal->TerminalStatus().ServiceReachable; }));
  status = Status();
  EXPECT_EQ(status.Status, 1) << status.Output;
  EXPECT_NE(status.Output.find("UNREACHABLE; last failure refused at " + Server->Origin()),
            std::string::npos)
      << status.Output;
  EXPECT_EQ(status.Output.find("?again"), std::string::npos) << "only the origin is shown";
  const auto unreachable =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::ServiceUnreachable).MessageId);
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_EQ(unreachable[0].at("QUILLON_KIND"), "refused");
  EXPECT_EQ(unreachable[0].at("PRIORITY"), "4");

  if (ExporterPid <= 0) GTEST_SKIP() << "prometheus-node-exporter is not installed";
  const std::string scraped = WriteAndScrape();
  EXPECT_EQ(Sample(scraped, "quillon_display_connected"), "0");
  EXPECT_EQ(Sample(scraped, "quillon_display_write_errors_total"), "1");
  EXPECT_EQ(Sample(scraped, "quillon_load_failures_total", {"kind=\"refused\""}), "1");
  // The outage still runs: its time so far is counted.
  EXPECT_GT(std::stod(Sample(scraped, "quillon_offline_seconds_total")), 0);
}

TEST_F(TMonitoringTest, NothingRunningIsSaidPlainly) {
  // A session bus of its own, where no terminal runs.
  const auto status = RunCommand({"dbus-run-session", "--", QUILLON_TEST_PROGRAM, "--status"});
  EXPECT_EQ(status.Status, 3) << status.Output;
  EXPECT_NE(status.Output.find("No Quillon terminal is running in this session."),
            std::string::npos)
      << status.Output;
}

}  // namespace
}  // namespace quillon::test
