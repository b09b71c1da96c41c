// Pages' printing without a dialog, window-free: the [Printing] keys of a real Deployment.ini,
// the queue's check at start, who may print silently, the bound on a page printing in a loop,
// and what a job's end leaves in the counts and texts.
#include <gtest/gtest.h>

#include "Deployment.h"
#include "SilentPrinting.h"
#include "TempFolder.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::TTempFolder;

// Follows the printing settings through their whole life. TDeployment::Load turns the ini text
// into d.Printing and problem lines, CheckPrintingQueue asks a callback about the queue and may
// mark it unusable, and TSilentPrinting takes the result with the allowed origins, picks a route
// for each print and counts how jobs end. The queue's answers come from lambdas and the burst's
// times are passed in, so no printer and no waiting is needed. Each load case appends its own
// [Printing] lines to the text below.
const char* kService =
    "[Service]\nStartPageUrl=https://shop.example/start\n"
    "LoginPageUrl=https://shop.example/login\n[Security]\nPasswordKey=12345678\n";

// Counts the lines that name the section, each at most once since the comparison adds 0 or 1.
// Problems of other sections stay out, so a case depends on its own lines alone.
int PrintingProblems(const TDeployment& d) {
  int n = 0;
  for (const auto& line : d.Problems) n += line.find("[Printing]") != std::string::npos;
  return n;
}

// A refused printer name leaves Printer empty, just as a missing key does, and only QueueUsable
// tells them apart: without that flag "two words" would look like a wish for the default printer.
// Silent keeps its own value when the name is refused. A value other than 0 or 1, such as yes,
// reads as off and adds one problem.
TEST(SilentPrinting, TheDeploymentsKeys) {
  struct TCase {
    std::string Lines;
    bool Silent;
    std::string Printer;
    bool Usable;
    int Problems;
  } cases[] = {
      {"", false, "", true, 0},
      {"[Printing]\nSilent=1\nPrinter=receipts\n", true, "receipts", true, 0},
      {"[Printing]\nSilent=1\n", true, "", true, 0},
      {"[Printing]\nSilent=0\nPrinter=Kasse_2-A.b@x\n", false, "Kasse_2-A.b@x", true, 0},
      {"[Printing]\nSilent=yes\n", false, "", true, 1},
      {"[Printing]\nSilent=1\nPrinter=two words\n", true, "", false, 1},
      {"[Printing]\nSilent=1\nPrinter=../x\n", true, "", false, 1},
      {"[Printing]\nSilent=1\nPrinter=a#b\n", true, "", false, 1},
      {"[Printing]\nSilent=1\nPrinter=" + std::string(128, 'q') + "\n", true, "", false, 1},
  };
  TTempFolder dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lines);
    test::WriteBytes(dir / kDeploymentFileName, kService + c.Lines);
    const TDeployment d = TDeployment::Load(dir / kDeploymentFileName);
    EXPECT_EQ(d.Printing.Silent, c.Silent);
    EXPECT_EQ(d.Printing.Printer, c.Printer);
    EXPECT_EQ(d.Printing.QueueUsable, c.Usable);
    EXPECT_EQ(PrintingProblems(d), c.Problems);
    // Both lists must grow together, whichever section a problem belongs to.
    EXPECT_EQ(d.Problems.size(), d.ProblemsShown.size());
  }
}

// Only NoQueue and Unreachable turn the queue off here; a wrong answer about a stopped queue would
// cost silent printing until the next start.
TEST(SilentPrinting, TheQueueIsCheckedAtStart) {
  struct TCase {
    bool Silent;
    std::string Printer;
    TPrintResult Answer;
    bool Usable;
    std::string Problem;  // part of the problem line, "" for none
  } cases[] = {
      {true, "receipts", TPrintResult::Printed, true, ""},
      // Stopped or rejecting now may be started again: each job tells.
      {true, "receipts", TPrintResult::Stopped, true, ""},
      {true, "receipts", TPrintResult::Rejecting, true, ""},
      {true, "receipts", TPrintResult::NoQueue, false, "Printer receipts is not a print queue"},
      {true, "", TPrintResult::NoQueue, false, "no default printer is set"},
      {true, "receipts", TPrintResult::Unreachable, false,
       "no print server answers for the queue receipts"},
      {false, "receipts", TPrintResult::NoQueue, true, ""},  // not asked while silent is off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Printer + " " + PrintResultLabel(c.Answer));
    // A fresh deployment per case, so that Problems starts empty and the count below is this
    // check's alone.
    TDeployment d;
    d.Printing.Silent = c.Silent;
    d.Printing.Printer = c.Printer;
    int asked = 0;
    // The callback gets the name as configured, which is empty for the default printer.
    CheckPrintingQueue(d, [&](const std::string& queue) {
      ++asked;
      EXPECT_EQ(queue, c.Printer);
      return TPrintQueueState{c.Answer, queue, ""};
    });
    EXPECT_EQ(asked, c.Silent ? 1 : 0);
    EXPECT_EQ(d.Printing.QueueUsable, c.Usable);
    // Asserted before Problems[0] is read; a failure leaves the whole test, not just this case.
    ASSERT_EQ(d.Problems.size(), c.Problem.empty() ? 0u : 1u);
    ASSERT_EQ(d.ProblemsShown.size(), d.Problems.size());
    if (c.Problem.empty()) continue;
    EXPECT_NE(d.Problems[0].find(c.Problem), std::string::npos) << d.Problems[0];
    EXPECT_EQ(d.Printing.QueueProblem, d.Problems[0]);
  }
}

TEST(SilentPrinting, OnlyTheServicesPagesPrintSilently) {
  const std::vector<std::string> allowed = {"https://shop.example", "http://127.0.0.1:8080"};
  struct TCase {
    bool Silent;
    bool Usable;
    std::string Committed;
    TPrintRoute Route;
  } cases[] = {
      {true, true, "https://shop.example/receipt?id=4", TPrintRoute::Silent},
      {true, true, "http://127.0.0.1:8080/a", TPrintRoute::Silent},
      {true, true, "https://other.example/receipt", TPrintRoute::Dialog},
      {true, true, "http://shop.example/receipt", TPrintRoute::Dialog},
      {true, true, "https://shop.example:8443/receipt", TPrintRoute::Dialog},
      {true, true, "https://shop.example.evil.test/", TPrintRoute::Dialog},
      {true, true, "about:blank?own-1-2", TPrintRoute::Dialog},
      {true, true, "file:///etc/passwd", TPrintRoute::Dialog},
      {true, true, "", TPrintRoute::Dialog},  // no commit seen
      {false, true, "https://shop.example/receipt", TPrintRoute::Dialog},
      {true, false, "https://shop.example/receipt", TPrintRoute::Dialog},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Committed);
    // Made anew for each case, so that silent jobs of earlier cases do not use up the bound.
    TSilentPrinting printing({c.Silent, "receipts", c.Usable, ""}, allowed);
    // Starts true to show that Route sets it to false itself when nothing was refused.
    bool logRefusal = true;
    EXPECT_EQ(printing.Route(c.Committed, logRefusal), c.Route);
    EXPECT_FALSE(logRefusal);
  }
}

// The bound is a sliding minute over accepted jobs. Refused calls take no place in it: had those
// at 20, 21 and 59 s counted, the one at 60 s would be refused too. The last loop sends all its
// jobs at the same instant, since only their number matters and not their spacing.
TEST(SilentPrinting, APageInALoopIsBoundedAndToldOncePerBurst) {
  TSilentPrinting printing({true, "", true, ""}, {"https://shop.example"});
  const std::string page = "https://shop.example/r";
  const auto start = TSilentPrinting::TClock::time_point{} + 1000s;
  bool log = false;
  for (int i = 0; i < kMaxSilentJobs; ++i)
    EXPECT_EQ(printing.Route(page, start + i * 1s, log), TPrintRoute::Silent) << i;
  EXPECT_EQ(printing.Route(page, start + 20s, log), TPrintRoute::Refused);
  EXPECT_TRUE(log);
  EXPECT_EQ(printing.Route(page, start + 21s, log), TPrintRoute::Refused);
  EXPECT_FALSE(log) << "a burst is told once";
  // Foreign pages keep their dialog meanwhile.
  EXPECT_EQ(printing.Route("https://other.example/", start + 22s, log), TPrintRoute::Dialog);
  // A minute after the first job it leaves the window, and one more is taken.
  EXPECT_EQ(printing.Route(page, start + 59s, log), TPrintRoute::Refused);
  // The job of second 0 is now exactly 60 s old and no longer counts, whereas at 59 s it still
  // did.
  EXPECT_EQ(printing.Route(page, start + 60s, log), TPrintRoute::Silent);
  // The job accepted just above filled the window again, at the same instant.
  EXPECT_EQ(printing.Route(page, start + 60s, log), TPrintRoute::Refused);
  EXPECT_TRUE(log) << "a new burst is told again";
  // The refusals at 20, 21, 59 and 60 s; the foreign page's dialog is not one of them.
  EXPECT_EQ(printing.Jobs().at("refused"), 4);
  // Much later the whole bound is free again.
  for (int i = 0; i < kMaxSilentJobs; ++i)
    EXPECT_EQ(printing.Route(page, start + 200s, log), TPrintRoute::Silent) << i;
}

// A later success must not wipe out the last failure: the job printed at +9 s leaves the cause and
// time of the one stopped at +5 s in place.
TEST(SilentPrinting, EachJobsEndIsCountedAndTheLastFailureKept) {
  TSilentPrinting printing({true, "receipts", true, ""}, {"https://shop.example"});
  EXPECT_TRUE(printing.Jobs().empty());
  EXPECT_FALSE(printing.LastFailure());
  const auto at = std::chrono::system_clock::from_time_t(1765000000);
  printing.JobEnded({TPrintResult::Printed, "receipts", "", 7}, at);
  EXPECT_FALSE(printing.LastFailure());
  printing.JobEnded({TPrintResult::Stopped, "receipts", "the queue is stopped", 0}, at + 5s);
  printing.JobEnded({TPrintResult::Printed, "receipts", "", 9}, at + 9s);
  // Compared as a whole map, so a result that has not occurred must be absent and not present with
  // a count of zero.
  EXPECT_EQ(printing.Jobs(), (std::map<std::string, std::int64_t>{{"printed", 2}, {"stopped", 1}}));
  ASSERT_TRUE(printing.LastFailure());
  EXPECT_EQ(printing.LastFailure()->Cause, "the queue is stopped");
  EXPECT_EQ(printing.LastFailureAt(), at + 5s);

  EXPECT_EQ(PrintOutcomeLogText({TPrintResult::Printed, "receipts", "", 7}),
            "a page printed without a dialog on the queue receipts (job 7)");
  EXPECT_EQ(PrintOutcomeLogText(
                {TPrintResult::Aborted, "receipts", "the print server aborted the job", 8}),
            "a page's print job on the queue receipts (job 8) failed: aborted: the print server "
            "aborted the job");
  for (const auto result :
       {TPrintResult::NoQueue, TPrintResult::Stopped, TPrintResult::Rejecting,
        TPrintResult::Aborted, TPrintResult::Unreachable, TPrintResult::Failed}) {
    const std::string shown = PrintFailureShown({result, "receipts", "x", 0}, SourceText);
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(shown.rfind("Not printed: ", 0), 0u) << shown;
    EXPECT_NE(shown.find("receipts"), std::string::npos) << shown;
  }
  // An empty queue name stands for the default printer, and the text has to say so instead of
  // leaving a gap.
  EXPECT_NE(PrintFailureShown({TPrintResult::Stopped, "", "x", 0}, SourceText).find("(default)"),
            std::string::npos);
}

}  // namespace
}  // namespace quillon
