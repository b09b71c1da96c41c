#pragma once
// Printing pages' print() requests without a dialog: who may, how often, and what came of it.
// Only a page whose view the window itself saw commit to an allowed origin prints silently
// (the page bridge's trust rule); any other page, and every request while [Printing] Silent is
// off or its queue is unusable, gets the engine's print dialog. At most kMaxSilentJobs jobs are
// taken in any kSilentJobWindow; requests beyond it are refused (nothing printed, no dialog),
// and the support log says so once per burst. Window thread only; no engine, no window.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Deployment.h"
#include "PrintTypes.h"
#include "Translation.h"

namespace quillon {

inline constexpr int kMaxSilentJobs = 10;
inline constexpr std::chrono::seconds kSilentJobWindow{60};

// What becomes of a page's print() request.
enum class TPrintRoute {
  Dialog,   // the engine's print dialog, as without silent printing
  Silent,   // printed on the queue without a dialog
  Refused,  // over the bound: dropped
};

// The metrics label of a result: "printed", "no_queue", "stopped", "rejecting", "aborted",
// "unreachable", "failed"; refused requests count as "refused".
const char* PrintResultLabel(TPrintResult result);

// Checks the deployment's queue once at start: a problem line (named with the queue) for a
// queue the print server does not know, no default printer, or no print server, after which
// every request gets the dialog. queueState asks the print server (PrinterQueueState).
void CheckPrintingQueue(TDeployment& d,
                        const std::function<TPrintQueueState(const std::string&)>& queueState);

class TSilentPrinting {
 public:
  using TClock = std::chrono::steady_clock;
  TSilentPrinting(TPrintingSetting setting, std::vector<std::string> allowedOrigins);

  // The route of a request from a page whose view committed to committedUrl ("" when the
  // window has seen no commit). A Silent answer counts towards the bound. logRefusal is set
  // for the first refusal of a burst.
  TPrintRoute Route(const std::string& committedUrl, TClock::time_point now, bool& logRefusal);
  TPrintRoute Route(const std::string& committedUrl, bool& logRefusal) {
    return Route(committedUrl, TClock::now(), logRefusal);
  }
  // A silent job ended.
  void JobEnded(const TPrintOutcome& outcome,
                std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

  const TPrintingSetting& Setting() const { return FSetting; }
  // Jobs by PrintResultLabel, refused requests as "refused".
  const std::map<std::string, std::int64_t>& Jobs() const { return FJobs; }
  // The last job that did not print, if any.
  const std::optional<TPrintOutcome>& LastFailure() const { return FLastFailure; }
  std::chrono::system_clock::time_point LastFailureAt() const { return FLastFailureAt; }

 private:
  TPrintingSetting FSetting;
  std::vector<std::string> FAllowedOrigins;
  std::vector<TClock::time_point> FTaken;  // the jobs taken within the last window
  bool FRefusing = false;                  // a burst of refusals is under way
  std::map<std::string, std::int64_t> FJobs;
  std::optional<TPrintOutcome> FLastFailure;
  std::chrono::system_clock::time_point FLastFailureAt;
};

// The support-log line of a job's end (English), and what the status bar tells the cashier
// of a failed one (tr: Translate for the screen).
std::string PrintOutcomeLogText(const TPrintOutcome& outcome);
std::string PrintFailureShown(const TPrintOutcome& outcome, TTranslator tr);

}  // namespace quillon
