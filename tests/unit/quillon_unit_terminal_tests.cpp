// The terminal without its window: a payment, a login fill, crash recovery and an outage
// driven through TTerminal with a fake window, a real settings file and a pseudo-terminal as
// the pole. The fake window runs posted tasks on the test's main loop, as the window does.
#include <gio/gio.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BridgeProtocol.h"
#include "JournalEvent.h"
#include "LogCapture.h"
#include "MainLoop.h"
#include "PseudoTerminal.h"
#include "SupportLog.h"
#include "TempFolder.h"
#include "Terminal.h"
#include "uIniprocess.h"

using namespace quillon::test;

namespace {

using quillon::TCefTerminationStatus;
using quillon::TTerminal;
using quillon::TViewKey;

const std::string kService = "http://127.0.0.1:8080";
const std::string kStart = kService + "/start.html";
const std::string kLogin = kService + "/login.html";
const std::string kForeign = "http://127.0.0.1:9090/elsewhere.html";
const std::string kClear = "\x1bQA0.00\r";

std::string Shown(const std::string& text) {
  return "\x1bQA" + text + "\r";
}

// The window as the terminal sees it: what it was asked to do, in order.
class TFakeWindow : public quillon::TTerminalWindow {
 public:
  void Post(std::function<void()> task) override {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  void ShowStatusText(const std::string& text) override { Record("status: " + text); }
  TViewKey MainView() const override { return kMainView; }
  std::string MainViewCommittedUri() const override {
    std::lock_guard lock(FMutex);
    return Committed;
  }
  std::string MainViewDocumentUri() const override { return Committed; }
  bool MainViewLoading() const override { return false; }
  bool OwnPageWanted() const override { return OwnPage; }
  void LoadAddress(const std::string& address) override { Record("load " + address); }
  void ReloadPage() override { Record("reload"); }
  void ShowOwnPage(const std::string& html, const std::string& standsFor) override {
    OwnPage = true;
    LastOwnPage = html;
    Record("own page for " + standsFor);
  }
  void RunLoginScript(std::string script, std::function<void()> finished) override {
    Record("login script");
    {
      std::lock_guard lock(FMutex);
      Scripts.push_back(std::move(script));
    }
    if (finished) finished();
  }
  bool HasCustomerScreen() const override { return true; }
  void ShowCustomerView(const quillon::TCustomerView& view) override {
    Record(view.Idle ? "screen idle" : "screen " + view.Amount);
  }
  std::string CustomerScreenProblem() const override { return ""; }
  void ShowPlainMessage(const std::string& text) override { Record("box: " + text); }

  // What happened since the last call.
  std::vector<std::string> Take() {
    std::lock_guard lock(FMutex);
    return std::exchange(FEvents, {});
  }
  bool Saw(const std::string& event) {
    std::lock_guard lock(FMutex);
    for (const auto& e : FEvents)
      if (e == event) return true;
    return false;
  }
  void Commit(const std::string& uri) {
    std::lock_guard lock(FMutex);
    Committed = uri;
    OwnPage = false;
  }

  static constexpr TViewKey kMainView = 1;
  std::string Committed;  // under FMutex
  bool OwnPage = false;
  std::string LastOwnPage;
  std::vector<std::string> Scripts;  // under FMutex

 private:
  void Record(std::string event) {
    std::lock_guard lock(FMutex);
    FEvents.push_back(std::move(event));
  }
  mutable std::mutex FMutex;
  std::vector<std::string> FEvents;
};

class TTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Pty.Ok()) << "no pseudo-terminal available";
    std::ofstream(Folder.Path() / "Softconfig.ini") << "[ClientShow]\nCom=3\n";
    std::ofstream(Folder.Path() / "Deployment.ini")
        << "[Service]\nStartPageUrl=" << kStart << "\nLoginPageUrl=" << kLogin
        << "\n[Security]\nPasswordKey=31415926\n[Display]\nCOM3=" << Pty.Path() << "\n";
    Terminal = std::make_unique<TTerminal>(Folder.Path(),
                                           quillon::TDeployment::Load(Folder / "Deployment.ini"));
    // As the window's life runs them: created, first shown, then the view.
    Terminal->CreateSettings();
    ASSERT_TRUE(Terminal->OpenCustomerDisplay());
    ASSERT_EQ(Pty.Take(kClear.size()), kClear);
    Terminal->Start(Window, Folder / "libquillonbridge.so");
    Window.Commit(kStart);
    Terminal->MainViewCommitted(kStart, true);
  }
  void TearDown() override {
    Terminal->Stop();
    Terminal->FreeSettings();
    Terminal->CloseCustomerDisplay();
  }

  // A page's call as the engine adapter hands it over, for a page at uri; waits until it is
  // over.
  void Call(const char* name, std::optional<std::string> text, const std::string& uri) {
    bool done = false;
    Terminal->BridgeInbox().CommandReceived(TFakeWindow::kMainView, {name, std::move(text)}, uri,
                                            [&] { done = true; });
    ASSERT_TRUE(RunUntil([&] { return done; }));
  }

  // One web process death of the main view; true when the page should get the keyboard.
  bool Crash(TCefTerminationStatus status = TCefTerminationStatus::TS_PROCESS_CRASHED) {
    return Terminal->MainViewProcessEnded(status);
  }

 public:  // the cases reach the fixture's parts
  TTempFolder Folder;
  TPseudoTerminal Pty;
  TFakeWindow Window;
  std::unique_ptr<TTerminal> Terminal;
};

TEST_F(TTerminalTest, APaymentReachesThePoleAndTheScreenOnlyFromTheService) {
  EXPECT_EQ(Terminal->DLLshowComi(), 3);
  Call(quillon::bridge::kMsgGetPayMoney, "12.5", kStart);
  EXPECT_EQ(Pty.Take(Shown("12.50").size()), Shown("12.50"));
  ASSERT_TRUE(RunUntil([&] { return Window.Saw("screen 12.50"); }));
  // A page the program did not see commit to the service moves nothing.
  Call(quillon::bridge::kMsgGetPayMoney, "99", kForeign);
  Call(quillon::bridge::kMsgPayButtonClick, std::nullopt, kStart);
  EXPECT_EQ(Pty.Take(kClear.size()), kClear);
  ASSERT_TRUE(RunUntil([&] { return Window.Saw("screen idle"); }));
  for (const auto& event : Window.Take()) EXPECT_EQ(event.find("99"), std::string::npos) << event;
  const auto counts = Terminal->BridgeCounts();
  EXPECT_EQ(counts.MessagesByKind.at(quillon::bridge::kMsgGetPayMoney), 1);
  EXPECT_EQ(counts.RefusalsByCause.at("origin"), 1);
  EXPECT_EQ(Terminal->TerminalStatus().DisplayWrites, Terminal->MetricsSnapshot().DisplayWrites);
}

TEST_F(TTerminalTest, TheLoginIsStoredEncipheredAndFilledOnlyIntoTheService) {
  Window.Commit(kLogin);
  Terminal->StoreLoginWithPasswordFromJson(
      R"({"usercode":"anna","authcode":"shop7","userpass":"s3cret-pw"})");
  ASSERT_TRUE(
      RunUntil([&] { return TIniprocess(Folder / "Softconfig.ini").UserCode() == "anna"; }));
  std::ifstream in(Folder / "Softconfig.ini");
  const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(file.find("s3cret-pw"), std::string::npos) << file;

  Terminal->FillLoginForm();
  ASSERT_TRUE(RunUntil([&] { return Window.Saw("login script"); }));
  ASSERT_EQ(Window.Scripts.size(), 1u);
  EXPECT_NE(Window.Scripts[0].find("s3cret-pw"), std::string::npos);
  EXPECT_NE(Window.Scripts[0].find("anna"), std::string::npos);

  // The main view has left the service meanwhile: the login stays where it is.
  Window.Take();
  Window.Commit(kForeign);
  Terminal->FillLoginForm();
  RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(Window.Saw("login script"));
  EXPECT_EQ(Window.Scripts.size(), 1u);
}

TEST_F(TTerminalTest, ACrashedPageComesBackTwiceAMinuteThenTheStoppedPageWithRetry) {
  // A form's answer is never fetched again: the page before it is loaded instead.
  Window.Commit(kService + "/paid.html");
  Terminal->MainViewCommitted(kService + "/paid.html", false);
  EXPECT_TRUE(Crash());
  EXPECT_TRUE(Window.Saw("load " + kStart));
  Window.Commit(kStart);
  Terminal->MainViewCommitted(kStart, true);
  Window.Take();
  EXPECT_TRUE(Crash());
  EXPECT_TRUE(Window.Saw("reload"));
  EXPECT_EQ(Terminal->TerminalStatus().CrashRecoveriesToday, 2);
  // A view the program closed itself is no crash.
  Window.Take();
  EXPECT_FALSE(Crash(TCefTerminationStatus::TS_PROCESS_WAS_KILLED));
  EXPECT_TRUE(Window.Take().empty());

  // The third crash within the minute: the program's own page, until Retry.
  EXPECT_FALSE(Crash());
  EXPECT_TRUE(Window.Saw("own page for " + kStart));
  EXPECT_FALSE(Window.Saw("reload"));
  // Its own web process dying brings it back as it was; no crash of the service's page.
  Window.Take();
  EXPECT_FALSE(Crash());
  ASSERT_TRUE(RunUntil([&] { return Window.Saw("own page for " + kStart); }));
  EXPECT_EQ(Terminal->MetricsSnapshot().CrashRecoveries, 2);

  Terminal->OwnPageAction(quillon::kOwnPageRetryAction);
  EXPECT_TRUE(Window.Saw("load " + kStart));
  Window.Commit(kStart);
  Terminal->MainViewCommitted(kStart, true);
  EXPECT_TRUE(Window.Saw("status: The service answers again."));
}

TEST_F(TTerminalTest, AnOutageIsShownTriedAgainByItselfAndOverWhenTheServiceAnswers) {
  quillon::TLoadFailure refused;
  refused.Address = kStart;
  refused.Domain = "g-io-error-quark";
  refused.Code = G_IO_ERROR_CONNECTION_REFUSED;
  EXPECT_TRUE(Terminal->MainViewLoadFailed(refused));
  EXPECT_TRUE(Window.Saw("own page for " + kStart));
  EXPECT_NE(Window.LastOwnPage.find("127.0.0.1:8080"), std::string::npos);
  EXPECT_FALSE(Terminal->TerminalStatus().ServiceReachable);
  EXPECT_EQ(Terminal->MetricsSnapshot().LoadFailures.at("refused"), 1);
  // The first try comes by itself after its pause, counted down in the status bar.
  ASSERT_TRUE(RunUntil([&] { return Window.Saw("load " + kStart); }));

  // A form that could not be sent is never sent again by itself; Retry goes back to the last
  // page fetched with GET.
  quillon::TLoadFailure form = refused;
  form.Address = kService + "/pay";
  form.WithGet = false;
  Window.Take();
  EXPECT_TRUE(Terminal->MainViewLoadFailed(form));
  EXPECT_TRUE(Window.Saw("own page for " + kStart));
  RunFor(std::chrono::milliseconds(2500));
  EXPECT_FALSE(Window.Saw("load " + kService + "/pay"));
  Terminal->OwnPageAction(quillon::kOwnPageRetryAction);
  EXPECT_TRUE(Window.Saw("load " + kStart));

  Window.Commit(kStart);
  Terminal->MainViewCommitted(kStart, true);
  EXPECT_TRUE(Window.Saw("status: The service answers again."));
  EXPECT_TRUE(Terminal->TerminalStatus().ServiceReachable);
}

}  // namespace

namespace {

// Pages' printing through the terminal: its queue's check, the route of each print(), and
// what a job's end leaves in the log, the status and the metrics.
TEST_F(TTerminalTest, PrintingIsCheckedRoutedAndAccountedFor) {
  TLogCapture::Install();
  const auto logged = [](const char* event) {
    return TLogCapture::RecordsWithId(quillon::SupportLogMessageId(event)).size();
  };
  const auto failedRecords = [] {
    return TLogCapture::RecordsWithId(
        quillon::JournalEventKind(quillon::TJournalEvent::PagePrintFailed).MessageId);
  };
  const auto problems = logged("deployment-problem");
  const auto refusals = logged("print-refused");
  const auto failures = failedRecords().size();
  const auto ready = [](const std::string& queue) {
    return quillon::TPrintQueueState{quillon::TPrintResult::Printed, queue, ""};
  };
  Terminal->SetUpPrinting({true, "gone", true, ""}, [](const std::string& queue) {
    return quillon::TPrintQueueState{quillon::TPrintResult::NoQueue, queue, ""};
  });
  EXPECT_EQ(Terminal->PrintRoute(kStart), quillon::TPrintRoute::Dialog);
  const auto status = Terminal->TerminalStatus();
  EXPECT_NE(status.PrinterProblem.find("gone"), std::string::npos) << status.PrinterProblem;
  ASSERT_FALSE(quillon::StatusProblems(status).empty());
  EXPECT_EQ(logged("deployment-problem"), problems + 1);

  Terminal->SetUpPrinting({true, "receipts", true, ""}, ready);
  EXPECT_EQ(Terminal->Printer(), "receipts");
  EXPECT_EQ(Terminal->PrintRoute(kForeign), quillon::TPrintRoute::Dialog);
  for (int i = 0; i < quillon::kMaxSilentJobs; ++i)
    EXPECT_EQ(Terminal->PrintRoute(kStart), quillon::TPrintRoute::Silent) << i;
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Terminal->PrintRoute(kStart), quillon::TPrintRoute::Refused) << i;
  EXPECT_EQ(logged("print-refused"), refusals + 1) << "a burst is logged once";

  EXPECT_EQ(Terminal->PrintJobEnded({quillon::TPrintResult::Printed, "receipts", "", 4}), "");
  const std::string shown = Terminal->PrintJobEnded(
      {quillon::TPrintResult::Stopped, "receipts", "the queue is stopped", 0});
  EXPECT_NE(shown.find("receipts"), std::string::npos) << shown;
  const auto failed = failedRecords();
  ASSERT_EQ(failed.size(), failures + 1);
  EXPECT_EQ(failed.back().at("QUILLON_RESULT"), "stopped");
  EXPECT_EQ(failed.back().at("QUILLON_QUEUE"), "receipts");
  const auto after = Terminal->TerminalStatus();
  EXPECT_EQ(after.PrinterProblem, "");
  EXPECT_EQ(after.LastPrintFailure, "stopped: the queue is stopped");
  EXPECT_EQ(Terminal->MetricsSnapshot().PrintJobs,
            (std::map<std::string, std::int64_t>{{"printed", 1}, {"refused", 5}, {"stopped", 1}}));
}

}  // namespace
