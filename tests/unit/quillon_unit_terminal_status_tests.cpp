// The status support sees: the JSON the terminal answers with read back whole, what counts as
// wrong, and the screen showing each part.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TerminalStatus.h"

namespace quillon {
namespace {

// Builds one filled status that the tests send through StatusJson and ParseStatusJson, judge with
// StatusProblems and print with StatusText. Nearly every value differs from an empty status, so a
// field lost on the way shows. The example is faulty on purpose: the display is closed, the
// service is unreachable and the customer screen has a problem. The test of what is wrong
// therefore overwrites those fields in each case, while the test of the screen relies on them as
// they stand.
TTerminalStatus Example() {
  TTerminalStatus s;
  s.Version = "1.4";
  s.Pid = 4242;
  s.StartedAt = 1765000000;
  s.Account = "kasse1";
  s.StartOrigin = "https://shop.example";
  s.ServiceReachable = false;
  s.LastLoadFailureKind = "refused";
  s.LastLoadFailureOrigin = "https://shop.example";
  s.LastLoadFailureAt = 1765000100;
  s.DisplayPort = 2;
  s.DisplayOpen = false;
  s.DisplayLastError = "write failed: Input/output error";
  s.DisplayWrites = 9;
  s.DisplayWriteErrors = 1;
  s.CustomerScreenConfigured = true;
  s.CustomerScreenProblem = "only one monitor";
  s.BridgeHello = true;
  s.BridgeMessages = {{"JSGETPAYMONEY", 5}};
  s.BridgeRefusals = {{"origin", 1}};
  s.BridgeSilence = "origin_refused";
  s.CrashRecoveriesToday = 3;
  s.Restarts = 2;
  s.LastRestartAt = 1765000050;
  s.LastRestartCause = "killed by SIGSEGV";
  // A half is exact in binary, so the value can be compared for equality after its way through the
  // JSON; the screen shows it as 1m 15s.
  s.OfflineSecondsToday = 75.5;
  // A shift by 20 multiplies by 1,048,576, which makes this the 300 MiB expected on the screen.
  s.MemoryBytes = 300u << 20;
  s.PrintSilent = true;
  s.Printer = "receipts";
  s.PrintJobs = {{"printed", 12}, {"stopped", 1}};
  s.LastPrintFailure = "stopped: the queue is stopped";
  s.LastPrintFailureAt = 1765000200;
  return s;
}

TEST(TerminalStatus, TheAnswerReadsBackWhole) {
  const TTerminalStatus s = Example();
  const auto back = ParseStatusJson(StatusJson(s));
  ASSERT_TRUE(back);
  // Comparing the two texts covers what StatusJson writes. A field it forgot would be missing from
  // both, which is why single fields are compared as well.
  EXPECT_EQ(StatusJson(*back), StatusJson(s));
  EXPECT_EQ(back->DisplayLastError, s.DisplayLastError);
  EXPECT_EQ(back->BridgeMessages, s.BridgeMessages);
  EXPECT_EQ(back->OfflineSecondsToday, 75.5);
  EXPECT_EQ(back->LastRestartCause, "killed by SIGSEGV");
  EXPECT_EQ(back->CustomerScreenProblem, "only one monitor");
  // A terminal from before restarts were counted answers without them.
  auto older = nlohmann::json::parse(StatusJson(s));
  // A section that is absent must leave its fields at their defaults and not make the whole answer
  // unreadable.
  older.erase("restarts");
  older.erase("customer_screen");
  const auto fromOlder = ParseStatusJson(older.dump());
  ASSERT_TRUE(fromOlder);
  EXPECT_EQ(fromOlder->LastRestartAt, 0);
  EXPECT_FALSE(fromOlder->CustomerScreenConfigured);
  EXPECT_EQ(back->PrintJobs, s.PrintJobs);
  EXPECT_EQ(back->LastPrintFailureAt, 1765000200);
  // And one from before pages printed without a dialog, without printing.
  older.erase("printing");
  // The removals add up: this answer lacks restarts, customer_screen and printing together.
  const auto beforePrinting = ParseStatusJson(older.dump());
  ASSERT_TRUE(beforePrinting);
  EXPECT_FALSE(beforePrinting->PrintSilent);
  // Leniency ends here: an empty object, or one whose version is a number, is refused just like
  // text that is not JSON.
  for (const char* bad : {"", "[]", "{}", "{\"version\": 1}", "not json"})
    EXPECT_FALSE(ParseStatusJson(bad)) << bad;
}

TEST(TerminalStatus, WhatIsWrong) {
  struct TCase {
    // 0 means that no display is configured, so Open has no say then.
    int Port;
    bool Open;
    bool Reachable;
    bool Screen;  // configured
    std::string ScreenProblem;
    std::string PrinterProblem;
    std::vector<std::string> Problems;  // the start of each line
  } cases[] = {
      {2, true, true, true, "", "", {}},
      {0, false, true, false, "", "", {}},             // no display configured is not a fault
      {2, true, true, false, "no monitor 1", "", {}},  // nor a screen no one asked for
      {2, false, true, true, "", "", {"customer display on COM2 is unplugged"}},
      {2, true, false, true, "", "", {"the service cannot be reached"}},
      {2,
       true,
       true,
       true,
       "only one monitor",
       "",
       {"customer screen not shown: only one monitor"}},
      {3,
       false,
       false,
       true,
       "",
       "",
       {"customer display on COM3", "the service cannot be reached"}},
      // A failed job is history, not a fault; a queue that cannot be used is.
      {2,
       true,
       true,
       true,
       "",
       "Printer x is not a print queue here",
       {"printing without a dialog is off: Printer x"}},
  };
  for (const auto& c : cases) {
    // The example's failed write, refused message, crash recoveries and failed print job stay in
    // every case, and the first case still expects no problem: such history must not count as a
    // fault.
    TTerminalStatus s = Example();
    s.DisplayPort = c.Port;
    s.DisplayOpen = c.Open;
    s.ServiceReachable = c.Reachable;
    s.CustomerScreenConfigured = c.Screen;
    s.CustomerScreenProblem = c.ScreenProblem;
    s.PrinterProblem = c.PrinterProblem;
    const auto problems = StatusProblems(s);
    // Asserted first, so that the index into the expected lines stays in range. The order matters
    // as well: the display comes before the service.
    ASSERT_EQ(problems.size(), c.Problems.size()) << c.Port << c.Open << c.Reachable;
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_EQ(problems[i].rfind(c.Problems[i], 0), 0u) << problems[i];
    const std::string text = StatusText(s, s.StartedAt + 3700);
    // The word must appear exactly when the list is not empty, so the screen and StatusProblems
    // cannot disagree.
    EXPECT_EQ(text.find("PROBLEM") != std::string::npos, !c.Problems.empty()) << text;
  }
}

TEST(TerminalStatus, TheScreenShowsEveryPart) {
  // 3725 s after the start is 3600 + 120 + 5, shown as 1h 2m 5s.
  const std::string text = StatusText(Example(), 1765000000 + 3725);
  // Each part is looked for on its own, so their order is not tested, but runs of blanks inside a
  // part do fix the column width. The restart's date after "last " is left unchecked.
  for (const char* part : {"Quillon 1.4",
                           "4242",
                           "kasse1",
                           "1h 2m 5s",
                           "https://shop.example",
                           "UNREACHABLE",
                           "refused",
                           "COM2 UNPLUGGED",
                           "Input/output error",
                           "9 writes, 1 failed",
                           "extension said hello",
                           "JSGETPAYMONEY 5",
                           "origin 1",
                           "silent: origin_refused",
                           "3 crash recoveries",
                           "offline 1m 15s",
                           "300 MiB",
                           "restarts         2; last ",
                           "(killed by SIGSEGV)",
                           "customer screen  NOT SHOWN: only one monitor",
                           "without a dialog on receipts",
                           "printed 12, stopped 1",
                           ": stopped: the queue is stopped"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
}  // namespace quillon
