/*
 * Queries the CUPS print server about queues, paper and jobs. Each public function opens a
 * connection of its own through Connect and closes it on return, so no connection is shared
 * between calls. NewestJobId and FollowJob work as a pair: the id read before printing is the mark
 * above which FollowJob looks for the new job, which it then polls until the job ends, stops or
 * the limit passes. These calls block their thread while they wait.
 */
#include "PrinterQueue.h"

#include <cups/cups.h>

#include <memory>
#include <thread>

namespace quillon {
namespace {

struct THttpClose {
  void operator()(http_t* http) const { httpClose(http); }
};
using THttp = std::unique_ptr<http_t, THttpClose>;

struct TIppDelete {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using TIpp = std::unique_ptr<ipp_t, TIppDelete>;

THttp Connect() {
  // One wait bounds both connecting and later traffic, in different units: httpConnect2 takes
  // milliseconds, httpSetTimeout seconds, so 2500 becomes 2.5.
  const int wait = static_cast<int>(kPrintServerWait.count());
  THttp http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, wait,
                          nullptr));
  if (http) httpSetTimeout(http.get(), wait / 1000.0, nullptr, nullptr);
  return http;
}

// IPP_TAG_ZERO matches an attribute of any type. A missing attribute, or one that holds no string,
// gives "".
std::string Text(ipp_t* answer, const char* name) {
  ipp_attribute_t* attribute = ippFindAttribute(answer, name, IPP_TAG_ZERO);
  const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
  return text ? text : "";
}

// The default queue's name, "" when none is set.
std::string DefaultQueue(http_t* http) {
  const char* name = cupsGetDefault2(http);
  return name ? name : "";
}

}  // namespace

TPrintQueueState PrinterQueueState(const std::string& queue) {
  TPrintQueueState state;
  state.Queue = queue;
  const THttp http = Connect();
  if (!http) {
    state.Result = TPrintResult::Unreachable;
    state.Message = cupsServer();
    return state;
  }
  if (state.Queue.empty()) state.Queue = DefaultQueue(http.get());
  if (state.Queue.empty()) {
    state.Result = TPrintResult::NoQueue;
    return state;
  }
  char uri[HTTP_MAX_URI];
  // The URI is assembled, not concatenated, so that special characters in a queue name are
  // escaped: "Office 2" becomes /printers/Office%202.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/printers/%s", state.Queue.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const kWanted[] = {"printer-state", "printer-is-accepting-jobs",
                                        "printer-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                sizeof kWanted / sizeof *kWanted, nullptr, kWanted);
  // cupsDoRequest frees the request, even on failure, so only the answer gets an owner. The status
  // must be read before another CUPS call replaces it.
  const TIpp answer(cupsDoRequest(http.get(), request, "/"));
  const ipp_status_t status = cupsLastError();
  // An answer with an error status counts as NoQueue; no answer at all means Unreachable, unless
  // the status itself is "not found".
  if (!answer || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
    state.Result = status == IPP_STATUS_ERROR_NOT_FOUND || answer ? TPrintResult::NoQueue
                                                                  : TPrintResult::Unreachable;
    if (state.Result == TPrintResult::Unreachable) state.Message = cupsLastErrorString();
    return state;
  }
  state.Message = Text(answer.get(), "printer-state-message");
  ipp_attribute_t* printerState = ippFindAttribute(answer.get(), "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting =
      ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  // A stopped queue is reported as Stopped even if it also rejects jobs. An attribute absent from
  // the answer decides nothing, and Result then keeps its initial value.
  if (printerState && ippGetInteger(printerState, 0) == IPP_PSTATE_STOPPED)
    state.Result = TPrintResult::Stopped;
  else if (accepting && !ippGetBoolean(accepting, 0))
    state.Result = TPrintResult::Rejecting;
  return state;
}

std::optional<TPaper> PrinterDefaultPaper(const std::string& queue) {
  const THttp http = Connect();
  if (!http) return std::nullopt;
  cups_dest_t* dest =
      cupsGetNamedDest(http.get(), queue.empty() ? nullptr : queue.c_str(), nullptr);
  if (!dest) return std::nullopt;
  std::optional<TPaper> paper;
  if (cups_dinfo_t* info = cupsCopyDestInfo(http.get(), dest)) {
    cups_size_t size{};
    if (cupsGetDestMediaDefault(http.get(), dest, info, 0, &size) && size.width > 0 &&
        size.length > 0) {
      // CUPS measures in hundredths of a millimetre: A4 arrives as 21000 by 29700 and becomes
      // 210.0 by 297.0.
      paper = TPaper{size.media,          size.width / 100.0, size.length / 100.0, size.top / 100.0,
                     size.bottom / 100.0, size.left / 100.0,  size.right / 100.0};
    }
    cupsFreeDestInfo(info);
  }
  cupsFreeDests(1, dest);
  return paper;
}

int NewestJobId(const std::string& queue) {
  const THttp http = Connect();
  if (!http) return 0;
  cups_job_t* jobs = nullptr;
  // Asks for the user's own jobs, finished ones included. On an error count is negative, the loop
  // is skipped and the result is 0.
  const int count = cupsGetJobs2(http.get(), &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
  int newest = 0;
  for (int i = 0; i < count; ++i) newest = std::max(newest, jobs[i].id);
  cupsFreeJobs(count, jobs);
  return newest;
}

TPrintOutcome FollowJob(const std::string& queue, int afterJob, std::chrono::seconds limit) {
  // Failed also serves as "not settled yet": the loop goes on while Result holds it.
  TPrintOutcome outcome{TPrintResult::Failed, queue, "the print server shows no job of it", 0};
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const THttp http = Connect()) {
      cups_job_t* jobs = nullptr;
      const int count = cupsGetJobs2(http.get(), &jobs, queue.c_str(), 1, CUPS_WHICHJOBS_ALL);
      const cups_job_t* job = nullptr;
      // Takes the lowest id above the mark: with afterJob 40 and jobs 43, 41 and 39 listed, it
      // follows 41, even if later jobs arrive.
      for (int i = 0; i < count; ++i)
        if (jobs[i].id > afterJob && (!job || jobs[i].id < job->id)) job = &jobs[i];
      if (job) {
        outcome.JobId = job->id;
        // Provisional, for the case that time runs out; an end state seen below replaces or clears
        // it.
        outcome.Cause = "the job did not end within " + std::to_string(limit.count()) + " s";
        if (job->state == IPP_JSTATE_COMPLETED) {
          outcome.Result = TPrintResult::Printed;
          outcome.Cause.clear();
        } else if (job->state == IPP_JSTATE_ABORTED || job->state == IPP_JSTATE_CANCELED) {
          outcome.Result = TPrintResult::Aborted;
          outcome.Cause = job->state == IPP_JSTATE_ABORTED ? "the print server aborted the job"
                                                           : "the job was cancelled";
        } else if (job->state == IPP_JSTATE_STOPPED) {
          outcome.Result = TPrintResult::Stopped;
          outcome.Cause = "the queue stopped the job";
        }
      }
      cupsFreeJobs(count, jobs);
      if (outcome.Result != TPrintResult::Failed) return outcome;
    }
    // Tested after the look at the queue, so even a limit of zero gets one look. A failed
    // connection just costs one round.
    if (std::chrono::steady_clock::now() >= until) return outcome;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace quillon
