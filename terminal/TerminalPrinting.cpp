// Pages' printing without a dialog: the deployment's queue checked at start, each print()
// routed by TSilentPrinting's rules, and each silent job's end logged, counted and told.
#include "JournalEvent.h"
#include "SupportLog.h"
#include "Terminal.h"
#include "TextFormat.h"

namespace quillon {

// Must run before the other printing methods have rules to work with: it stores the setting, lets
// CheckPrintingQueue judge it, and only then builds FPrinting from the result.
void TTerminal::SetUpPrinting(
    TPrintingSetting printing,
    const std::function<TPrintQueueState(const std::string&)>& queueState) {
  FDeployment.Printing = std::move(printing);
  // The list may already hold problems found earlier. The size taken before the check makes the
  // loop below log just the entries appended since: with 2 before and 3 after, only index 2 is
  // logged.
  const std::size_t before = FDeployment.Problems.size();
  CheckPrintingQueue(FDeployment, queueState);
  for (std::size_t i = before; i < FDeployment.Problems.size(); ++i)
    SupportLog(TLogLevel::Problem, "deployment-problem", FDeployment.Problems[i]);
  FPrinting = std::make_unique<TSilentPrinting>(FDeployment.Printing, FDeployment.AllowedOrigins);
}

TPrintRoute TTerminal::PrintRoute(const std::string& committedUrl) {
  // Until SetUpPrinting has built the rules, each page gets the dialog.
  if (!FPrinting) return TPrintRoute::Dialog;
  // Route raises this when a refusal is worth a log line; it starts false, so a route that leaves
  // it alone logs nothing.
  bool logRefusal = false;
  const TPrintRoute route = FPrinting->Route(committedUrl, logRefusal);
  if (logRefusal)
    SupportLog(TLogLevel::Problem, "print-refused",
               FormatText("a page asked to print more than %d times within %d s: its requests "
                          "are refused (nothing printed) until the bound allows",
                          kMaxSilentJobs, static_cast<int>(kSilentJobWindow.count())));
  return route;
}

std::string TTerminal::PrintJobEnded(const TPrintOutcome& outcome) {
  if (FPrinting) FPrinting->JobEnded(outcome);
  const bool printed = outcome.Result == TPrintResult::Printed;
  TEventFigures figures = {{"QUEUE", outcome.Queue}, {"JOB", std::to_string(outcome.JobId)}};
  // RESULT is added for a failed job alone; a printed one is journalled with QUEUE and JOB.
  if (!printed) figures.emplace_back("RESULT", PrintResultLabel(outcome.Result));
  LogJournalEvent(printed ? TJournalEvent::PagePrinted : TJournalEvent::PagePrintFailed,
                  PrintOutcomeLogText(outcome), figures);
  return printed ? std::string() : PrintFailureShown(outcome, Translate);
}

// SetUpPrinting must have run before this, since the setting is read through FPrinting straight
// away.
void TTerminal::FillPrintingStatus(TTerminalStatus& s) const {
  const auto& setting = FPrinting->Setting();
  s.PrintSilent = setting.Silent;
  s.Printer = setting.Printer;
  // The problem is passed on only while the queue is unusable, because StatusProblems and
  // StatusText take a non-empty text to mean the dialog opens instead.
  s.PrinterProblem = setting.QueueUsable ? std::string() : setting.QueueProblem;
  s.PrintJobs = FPrinting->Jobs();
  // With no failure so far, both failure fields of s keep the values the caller gave them.
  if (const auto& failure = FPrinting->LastFailure()) {
    s.LastPrintFailure = std::string(PrintResultLabel(failure->Result)) + ": " + failure->Cause;
    s.LastPrintFailureAt = std::chrono::duration_cast<std::chrono::seconds>(
                               FPrinting->LastFailureAt().time_since_epoch())
                               .count();
  }
}

}  // namespace quillon
