// Pages' print() end to end: the real window over a print server of the test's own (a private
// cupsd whose queues write PDF files, PrintServer.h). The service's page prints without a
// dialog, on the queue, its text on the paper, and the keyboard stays with the page; a foreign
// page, silent printing off, a queue that does not exist and the operator menu's Print get the
// engine's print dialog; a stopped, rejecting or removed queue is a failure with its cause in
// the log, the status and the metrics while the page goes on; a page printing in a loop is
// bounded.
#include <gtk/gtkunixprint.h>

#include "BridgeProgram.h"
#include "JournalEvent.h"
#include "Metrics.h"
#include "PrintServer.h"
#include "PrinterQueue.h"
#include "SupportLog.h"
#include "TopLevels.h"

namespace quillon::test {
namespace {

const char* kQueue = "receipts";

// Large black text in the top half of the page, nothing below.
const char* kReceiptPage = R"(<!doctype html><html><head><title>Receipt</title>
<style>@page { margin: 10mm } body { margin: 0 } h1 { font: bold 90px sans-serif; margin: 0 }
</style></head><body><h1>RECEIPT 4711 &#9608;&#9608;&#9608;&#9608;</h1>
<input id="keys"><script>
var keys = 0;
document.addEventListener('keydown', function () { ++keys; });
</script></body></html>)";

TCommandResult Status() {
  return RunCommand({QUILLON_TEST_PROGRAM, "--status"});
}

class TPrintingTest : public TBridgeFixture {
 public:
  static void SetUpTestSuite() {
    if (const std::string why = TPrintServer::Unavailable(); !why.empty()) {
      Skipped = why;
      return;
    }
    TLogCapture::Install();
    Server = std::make_unique<TPrintServer>(kQueue);
    ASSERT_TRUE(Server->Ok()) << Server->Error();
    StartProgram({{"/receipt.html", kReceiptPage}}, {{"/foreign.html", kReceiptPage}},
                 "PasswordKey=20180611", [](const std::filesystem::path& folder) {
                   std::ofstream(folder / kDeploymentFileName, std::ios::app)
                       << "[Printing]\nSilent=1\nPrinter=" << kQueue << "\n";
                 });
    // Every print dialog that opens is counted and cancelled, also while it runs its own loop.
    DialogWatch = g_timeout_add(
        50,
        [](gpointer) -> gboolean {
          if (GtkWidget* dialog = MappedTopLevel(GTK_TYPE_PRINT_UNIX_DIALOG)) {
            ++Dialogs;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
          }
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  static void TearDownTestSuite() {
    if (DialogWatch) g_source_remove(DialogWatch);
    if (Window) StopProgram();
    Server.reset();
  }
  void SetUp() override {
    if (!Skipped.empty()) GTEST_SKIP() << Skipped;
  }

 protected:
  static std::int64_t Jobs(const std::string& result) {
    const auto jobs = Terminal->TerminalStatus().PrintJobs;
    const auto it = jobs.find(result);
    return it == jobs.end() ? 0 : it->second;
  }
  static std::int64_t Ended() {
    std::int64_t n = 0;
    for (const auto& [result, count] : Terminal->TerminalStatus().PrintJobs)
      n += result == "refused" ? 0 : count;
    return n;
  }
  // Calls print() in the main view's page; its script goes on at once.
  static void Print(int times = 1) {
    ASSERT_TRUE(Run("for (var i = 0; i < " + std::to_string(times) + "; ++i) print(); 1"));
  }
  // A few keys typed into the window reach the page.
  static void ExpectKeysReachThePage() {
    ASSERT_TRUE(gtk_widget_has_focus(GTK_WIDGET(View())));
    const auto before = std::stoi(Run("keys").value_or("-1"));
    GtkWidget* top = GTK_WIDGET(Window->gobj());
    for (guint key : {GDK_KEY_a, GDK_KEY_b}) {
      SendKey(top, key, true);
      SendKey(top, key, false);
    }
    EXPECT_TRUE(RunUntil([&] { return Run("keys") == std::to_string(before + 2); }));
  }
  // print() of the main view's page (or the operator menu's Print) opens the dialog and
  // nothing is printed.
  static void ExpectDialogOnly(bool fromMenu = false) {
    const int dialogs = Dialogs;
    const auto pdfs = Server->Pdfs().size();
    const auto ended = Ended();
    if (fromMenu)
      Parts(*Window).Print1Click();
    else
      Print();
    EXPECT_TRUE(RunUntil([&] { return Dialogs == dialogs + 1; }));
    RunFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(Server->Pdfs().size(), pdfs);
    EXPECT_EQ(Ended(), ended);
  }

  static std::unique_ptr<TPrintServer> Server;
  static std::string Skipped;
  static guint DialogWatch;
  static int Dialogs;
};

std::unique_ptr<TPrintServer> TPrintingTest::Server;
std::string TPrintingTest::Skipped;
guint TPrintingTest::DialogWatch = 0;
int TPrintingTest::Dialogs = 0;

TEST_F(TPrintingTest, TheServicesPagePrintsTwiceWithoutADialog) {
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  gtk_widget_grab_focus(GTK_WIDGET(View()));
  const auto pdfs = Server->Pdfs().size();
  const auto printed = Jobs("printed");
  const int dialogs = Dialogs;
  const auto events =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::PagePrinted).MessageId).size();
  Print();
  ExpectKeysReachThePage();
  Print();
  ASSERT_TRUE(RunUntil([&] { return Jobs("printed") == printed + 2; }, std::chrono::seconds(60)));
  ASSERT_TRUE(RunUntil([&] { return Server->Pdfs().size() == pdfs + 2; }));
  EXPECT_EQ(Dialogs, dialogs) << "a print dialog opened";
  EXPECT_EQ(MappedTopLevel(GTK_TYPE_PRINT_UNIX_DIALOG), nullptr);
  const auto files = Server->Pdfs();
  for (std::size_t i = pdfs; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].string());
    const auto ink = TPrintServer::Ink(files[i]);
    ASSERT_TRUE(ink.Read);
    // The heading is on the paper, in the top half, and nothing else is.
    EXPECT_GT(ink.Top, 0.01);
    EXPECT_LT(ink.Top, 0.5);
    EXPECT_LT(ink.Bottom, 0.001);
  }
  const auto records =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::PagePrinted).MessageId);
  ASSERT_EQ(records.size(), events + 2);
  EXPECT_EQ(records.back().at("QUILLON_QUEUE"), kQueue);
  ExpectKeysReachThePage();
}

TEST_F(TPrintingTest, AForeignPageGetsTheDialogAndPrintsNothingByItself) {
  ASSERT_TRUE(Load(ForeignUrl("/foreign.html")));
  ExpectDialogOnly();
}

TEST_F(TPrintingTest, AStoppedQueueFailsInTheLogStatusAndMetricsAndThePageGoesOn) {
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  gtk_widget_grab_focus(GTK_WIDGET(View()));
  ASSERT_TRUE(Server->Admin({"cupsdisable", kQueue}));
  const auto stopped = Jobs("stopped");
  const auto pdfs = Server->Pdfs().size();
  Print();
  ASSERT_TRUE(RunUntil([&] { return Jobs("stopped") == stopped + 1; }, std::chrono::seconds(30)));
  ASSERT_TRUE(Server->Admin({"cupsenable", kQueue}));
  RunFor(std::chrono::milliseconds(1500));
  EXPECT_EQ(Server->Pdfs().size(), pdfs) << "a job was left waiting in the stopped queue";
  const auto records =
      TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::PagePrintFailed).MessageId);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().at("QUILLON_RESULT"), "stopped");
  EXPECT_NE(records.back().at("MESSAGE").find("the queue is stopped"), std::string::npos);
  const std::string metrics = RenderMetrics(Terminal->MetricsSnapshot());
  EXPECT_NE(metrics.find("quillon_print_jobs_total{account=\"" + LoginAccount() +
                         "\",result=\"stopped\"} " + std::to_string(stopped + 1)),
            std::string::npos)
      << metrics;
  const auto status = Status();
  EXPECT_NE(status.Output.find("last failure"), std::string::npos) << status.Output;
  EXPECT_NE(status.Output.find("stopped: the queue is stopped"), std::string::npos)
      << status.Output;
  // The cashier is told in the status bar, no box opens, and the page goes on.
  EXPECT_NE(Panel1().find(kQueue), std::string::npos) << Panel1();
  EXPECT_EQ(MappedMessageBox(), nullptr);
  EXPECT_EQ(Run("1 + 1"), "2");
  ExpectKeysReachThePage();
}

// What the print server says of a queue that cannot take the job reaches the log and the count.
TEST_F(TPrintingTest, ARejectingOrRemovedQueueFailsWithItsCause) {
  const char* spare = "spare";
  ASSERT_TRUE(Server->AddQueue(spare));
  const TPrintingSetting saved = Terminal->Deployment().Printing;
  Terminal->SetUpPrinting({true, spare, true, ""}, PrinterQueueState);
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  struct TCase {
    std::vector<std::string> Command;
    std::string Result;
    std::string Cause;
  } cases[] = {
      {{"cupsreject", spare}, "rejecting", "the queue is rejecting jobs"},
      {{"lpadmin", "-x", spare}, "no_queue", "no such queue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Result);
    ASSERT_TRUE(Server->Admin(c.Command));
    const auto before = Jobs(c.Result);
    Print();
    ASSERT_TRUE(RunUntil([&] { return Jobs(c.Result) == before + 1; }, std::chrono::seconds(30)));
    const auto records =
        TLogCapture::RecordsWithId(JournalEventKind(TJournalEvent::PagePrintFailed).MessageId);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().at("QUILLON_RESULT"), c.Result);
    EXPECT_EQ(records.back().at("QUILLON_QUEUE"), spare);
    EXPECT_NE(records.back().at("MESSAGE").find(c.Cause), std::string::npos)
        << records.back().at("MESSAGE");
  }
  Terminal->SetUpPrinting(saved, PrinterQueueState);
}

TEST_F(TPrintingTest, AMissingQueueIsAProblemAndTheDialogIsUsed) {
  const TPrintingSetting saved = Terminal->Deployment().Printing;
  Terminal->SetUpPrinting({true, "nosuchqueue", true, ""}, PrinterQueueState);
  const auto& problems = Terminal->Deployment().Problems;
  ASSERT_FALSE(problems.empty());
  EXPECT_NE(problems.back().find("nosuchqueue"), std::string::npos) << problems.back();
  const auto status = Status();
  EXPECT_EQ(status.Status, 1) << status.Output;
  EXPECT_NE(status.Output.find("PROBLEM: printing without a dialog is off"), std::string::npos)
      << status.Output;
  EXPECT_NE(status.Output.find("nosuchqueue"), std::string::npos) << status.Output;
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  ExpectDialogOnly();
  Terminal->SetUpPrinting(saved, PrinterQueueState);
}

TEST_F(TPrintingTest, SilentOffKeepsTheDialog) {
  const TPrintingSetting saved = Terminal->Deployment().Printing;
  Terminal->SetUpPrinting({false, kQueue, true, ""}, PrinterQueueState);
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  ExpectDialogOnly();
  Terminal->SetUpPrinting(saved, PrinterQueueState);
}

TEST_F(TPrintingTest, TheMenusPrintKeepsItsDialogOnTheServicesPage) {
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  ExpectDialogOnly(true);
}

// Last: the bound counts the jobs of the last minute.
TEST_F(TPrintingTest, APagePrintingInALoopIsBounded) {
  ASSERT_TRUE(Load(StartUrl("/receipt.html")));
  const auto pdfs = Server->Pdfs().size();
  const auto ended = Ended();
  const auto refused = Jobs("refused");
  const int dialogs = Dialogs;
  const auto refusals = TLogCapture::RecordsWithId(SupportLogMessageId("print-refused")).size();
  // Each print() is answered before the page's script goes on: all 30 are decided here.
  Print(30);
  const auto taken = 30 - (Jobs("refused") - refused);
  EXPECT_LE(taken, kMaxSilentJobs);
  EXPECT_GE(taken, 1);
  // Each job taken ends and prints one file; no dialog opens for the others.
  ASSERT_TRUE(RunUntil([&] { return Ended() == ended + taken; }, std::chrono::seconds(120)));
  EXPECT_TRUE(RunUntil([&] { return Server->Pdfs().size() == pdfs + taken; }));
  EXPECT_EQ(Dialogs, dialogs);
  EXPECT_EQ(TLogCapture::RecordsWithId(SupportLogMessageId("print-refused")).size(), refusals + 1)
      << "refusals are logged once per burst";
}

}  // namespace
}  // namespace quillon::test
