#pragma once
// Plain types shared by the engine adapter's printing without a dialog and the window-free
// printing rules: how a job to a print queue ended, and the state of a queue as the print
// server tells it.
#include <string>

namespace quillon {

// How a job without a dialog ended. Each is a label value of the metrics
// (quillon_print_jobs_total{result=…}, PrintResultLabel).
enum class TPrintResult {
  Printed,      // the print server finished the job
  NoQueue,      // the queue does not exist (or no default printer is set)
  Stopped,      // the queue is stopped (disabled)
  Rejecting,    // the queue does not accept jobs
  Aborted,      // the print server aborted or cancelled the job
  Unreachable,  // no print server answered
  Failed,       // the engine could not render or send the page, or it went
};

// The state of a print queue as the print server answers for it.
struct TPrintQueueState {
  TPrintResult Result = TPrintResult::Printed;  // Printed: ready to take a job
  std::string Queue;                            // the queue's name (the default's, for "")
  std::string Message;                          // the server's state message, "" when none
};

// How a job ended, with the print server's own words where it gave any.
struct TPrintOutcome {
  TPrintResult Result = TPrintResult::Printed;
  std::string Queue;
  std::string Cause;  // English, for the support log; "" when printed
  int JobId = 0;      // the print server's job number, 0 when none was made
};

}  // namespace quillon
