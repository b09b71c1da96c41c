#pragma once
// The print server's answers about a queue, through its own client library: whether a queue
// can take a job now, its default paper, the account's newest job on it and how a job ended.
// Each call opens its own connection to the server the environment names (CUPS_SERVER, the
// client's configuration, else the local socket), waits at most kPrintServerWait for it and
// blocks while the server answers: call it from a worker thread, never the window thread's
// loop (CheckPrinterQueue at start is the one exception, bounded by the same wait).
#include <chrono>
#include <optional>
#include <string>

#include "PrintTypes.h"

namespace quillon {

inline constexpr std::chrono::milliseconds kPrintServerWait{3000};

// A paper size in millimetres, with the printable area's margins.
struct TPaper {
  std::string Name;  // the server's media name ("iso_a4_210x297mm", …)
  double WidthMm = 0;
  double LengthMm = 0;
  double TopMm = 0;
  double BottomMm = 0;
  double LeftMm = 0;
  double RightMm = 0;
};

// The queue's state: Printed when it exists, is not stopped and accepts jobs. queue "" is the
// server's default printer (NoQueue when none is set); the answer names the queue.
TPrintQueueState PrinterQueueState(const std::string& queue);

// The queue's default paper, when the server knows it.
std::optional<TPaper> PrinterDefaultPaper(const std::string& queue);

// The highest job number of this account's jobs on the queue (0 when it has none).
int NewestJobId(const std::string& queue);

// Waits until this account's first job on queue numbered above afterJob has ended, at most
// limit: Printed when the server completed it, Aborted when it was aborted or cancelled (with
// the server's reason), Failed when none appeared or it had not ended within limit.
TPrintOutcome FollowJob(const std::string& queue, int afterJob, std::chrono::seconds limit);

}  // namespace quillon
