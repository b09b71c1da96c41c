/*
 * Decides whether a page's print request goes to the queue, to the dialog or nowhere, and turns
 * the results of jobs into counts and text. CheckPrintingQueue has to run on the deployment before
 * a TSilentPrinting is built from it, because the object keeps its own copy of the printing
 * setting and would not see QueueUsable cleared later. Route spends a place in the window when it
 * answers Silent, whether or not the job then prints; JobEnded counts the result separately.
 * PrintResultLabel supplies both the keys of those counts and the cause word in the log line.
 */
#include "SilentPrinting.h"

#include <algorithm>
#include <utility>

#include "Origin.h"
#include "TextFormat.h"

namespace quillon {

const char* PrintResultLabel(TPrintResult result) {
  switch (result) {
    case TPrintResult::Printed:
      return "printed";
    case TPrintResult::NoQueue:
      return "no_queue";
    case TPrintResult::Stopped:
      return "stopped";
    case TPrintResult::Rejecting:
      return "rejecting";
    case TPrintResult::Aborted:
      return "aborted";
    case TPrintResult::Unreachable:
      return "unreachable";
    case TPrintResult::Failed:
      // Failed leaves the switch, so it shares the last return with a value outside the
      // enumeration.
      break;
  }
  return "failed";
}

void CheckPrintingQueue(TDeployment& d,
                        const std::function<TPrintQueueState(const std::string&)>& queueState) {
  TPrintingSetting& printing = d.Printing;
  // A queue already marked unusable keeps the problem recorded for it, and the print server is not
  // asked.
  if (!printing.Silent || !printing.QueueUsable) return;
  const TPrintQueueState state = queueState(printing.Printer);
  const std::string queue = printing.Printer;
  // Run once per translator, so the logged and the shown text describe the same state. N_ only
  // marks the text for translation; tr does the lookup.
  const auto line = [&](TTranslator tr) -> std::string {
    if (state.Result == TPrintResult::NoQueue && queue.empty())
      return FormatText(tr(N_("%s: [Printing] no default printer is set; pages print with the "
                              "dialog")),
                        kDeploymentFileName);
    if (state.Result == TPrintResult::NoQueue)
      return FormatText(tr(N_("%s: [Printing] Printer %s is not a print queue here; pages print "
                              "with the dialog")),
                        kDeploymentFileName, queue.c_str());
    if (state.Result == TPrintResult::Unreachable)
      return FormatText(tr(N_("%s: [Printing] no print server answers for the queue %s; pages "
                              "print with the dialog")),
                        kDeploymentFileName, queue.empty() ? "(default)" : queue.c_str());
    return {};  // a stopped or rejecting queue may be started again: each job tells
  };
  // An empty text doubles as the answer that nothing lasting is wrong, and the queue stays usable.
  if (line(SourceText).empty()) return;
  d.Problems.push_back(line(SourceText));
  d.ProblemsShown.push_back(line(Translate));
  printing.QueueUsable = false;
  printing.QueueProblem = d.Problems.back();
}

TSilentPrinting::TSilentPrinting(TPrintingSetting setting, std::vector<std::string> allowedOrigins)
    : FSetting(std::move(setting)), FAllowedOrigins(std::move(allowedOrigins)) {}

TPrintRoute TSilentPrinting::Route(const std::string& committedUrl, TClock::time_point now,
                                   bool& logRefusal) {
  logRefusal = false;
  if (!FSetting.Silent || !FSetting.QueueUsable ||
      !IsAllowedOrigin(OriginOf(committedUrl), FAllowedOrigins))
    return TPrintRoute::Dialog;
  // The window slides: a job taken at 0 s still counts at 59 s and drops out at exactly 60 s. Old
  // entries must go before the size is tested, or the bound would never free up again.
  std::erase_if(FTaken, [&](TClock::time_point at) { return now - at >= kSilentJobWindow; });
  if (FTaken.size() >= static_cast<std::size_t>(kMaxSilentJobs)) {
    // Read before FRefusing is set, so one refusal per burst asks for a log line. A refused
    // request is not added to FTaken and so does not prolong the wait; the next Silent answer ends
    // the burst.
    logRefusal = !FRefusing;
    FRefusing = true;
    ++FJobs["refused"];
    return TPrintRoute::Refused;
  }
  FRefusing = false;
  FTaken.push_back(now);
  return TPrintRoute::Silent;
}

void TSilentPrinting::JobEnded(const TPrintOutcome& outcome,
                               std::chrono::system_clock::time_point at) {
  ++FJobs[PrintResultLabel(outcome.Result)];
  // A success leaves the last failure standing, so LastFailure may be older than jobs that printed
  // since.
  if (outcome.Result == TPrintResult::Printed) return;
  FLastFailure = outcome;
  FLastFailureAt = at;
}

std::string PrintOutcomeLogText(const TPrintOutcome& outcome) {
  const std::string queue = outcome.Queue.empty() ? "(default)" : outcome.Queue;
  // A job id of 0 or less is left out; 42 gives " (job 42)".
  const std::string job = outcome.JobId > 0 ? " (job " + std::to_string(outcome.JobId) + ")" : "";
  if (outcome.Result == TPrintResult::Printed)
    return "a page printed without a dialog on the queue " + queue + job;
  return "a page's print job on the queue " + queue + job +
         " failed: " + PrintResultLabel(outcome.Result) + ": " + outcome.Cause;
}

std::string PrintFailureShown(const TPrintOutcome& outcome, TTranslator tr) {
  // For failed outcomes only: the default branch words whatever has no case of its own as a
  // failure, and Printed would land there too.
  const char* format = nullptr;
  switch (outcome.Result) {
    case TPrintResult::NoQueue:
      format = N_("Not printed: the printer %s is not set up");
      break;
    case TPrintResult::Stopped:
      format = N_("Not printed: the printer %s is stopped");
      break;
    case TPrintResult::Rejecting:
      format = N_("Not printed: the printer %s does not take jobs");
      break;
    case TPrintResult::Aborted:
      format = N_("Not printed: the printer %s cancelled the job");
      break;
    case TPrintResult::Unreachable:
      format = N_("Not printed: no print server answers for the printer %s");
      break;
    default:
      format = N_("Not printed: the page could not be sent to the printer %s");
  }
  return FormatText(tr(format), outcome.Queue.empty() ? "(default)" : outcome.Queue.c_str());
}

}  // namespace quillon
