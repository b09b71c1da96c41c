/*
 * Carries print jobs from a request to one reported outcome, keeping them in a deque whose front
 * entry is the job in progress. A job goes through a queue check on a worker thread, the engine's
 * print operation on the window thread, then following on a worker again; Finish takes it out,
 * reports and starts the next. The steps pass a bare TJob pointer, valid because the deque owns
 * the job until Finish. Window thread and worker use a job in turn, so it needs no lock.
 */
#include "SilentPrint.h"

#include <gtk/gtkunixprint.h>

#include <deque>
#include <optional>
#include <utility>

#include "OneLine.h"
#include "PrinterQueue.h"

namespace quillon {
namespace {

struct TJob {
  std::shared_ptr<TPrintRequest> Request;
  std::string Queue;
  std::function<void(const TPrintOutcome&)> Done;
  // Found by the check before the job is sent.
  TPrintQueueState State;
  // Empty leaves the operation's own page setup in place.
  std::optional<TPaper> Paper;
  // Read before the engine sends anything, so it cannot already count this job.
  int JobsBefore = 0;
  // Set only by following; earlier failures hand their outcome straight to Finish.
  std::optional<TPrintOutcome> Outcome;
};

// The jobs asked for, the one being printed first. Window thread only.
std::deque<std::unique_ptr<TJob>>& Jobs() {
  static std::deque<std::unique_ptr<TJob>> jobs;
  return jobs;
}

void StartNext();

// Runs work on a worker thread of GLib's pool, then done on the window thread.
void OffWindowThread(TJob* job, void (*work)(TJob*), void (*done)(TJob*)) {
  // Work and done are plain function pointers, so a lambda given here cannot capture: whatever a
  // step needs or finds travels in the job.
  struct TStep {
    TJob* Job;
    void (*Work)(TJob*);
    void (*Done)(TJob*);
  };
  // GTask runs its callback in the main context it was created under, so this must be called on
  // the window thread.
  GTask* task = g_task_new(
      nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        auto* step = static_cast<TStep*>(g_task_get_task_data(G_TASK(result)));
        step->Done(step->Job);
      },
      nullptr);
  g_task_set_task_data(task, new TStep{job, work, done},
                       [](gpointer data) { delete static_cast<TStep*>(data); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    auto* step = static_cast<TStep*>(data);
    step->Work(step->Job);
    // The value is never read; returning it is what gets the callback scheduled.
    g_task_return_boolean(t, TRUE);
  });
  // The running task holds its own reference, and the step is freed with the last one.
  g_object_unref(task);
}

void Finish(const TPrintOutcome& outcome) {
  // Held here until Done has returned: outcome may be a reference into this very job, as it is
  // when Followed calls.
  std::unique_ptr<TJob> job = std::move(Jobs().front());
  Jobs().pop_front();
  job->Done(outcome);
  StartNext();
}

// Why a queue cannot take the job, in English.
std::string QueueCause(const TPrintQueueState& state) {
  std::string cause;
  switch (state.Result) {
    case TPrintResult::NoQueue:
      // An empty name here means the default printer was asked for and none was found.
      cause = state.Queue.empty() ? "no default printer is set" : "no such queue";
      break;
    case TPrintResult::Stopped:
      cause = "the queue is stopped";
      break;
    case TPrintResult::Rejecting:
      cause = "the queue is rejecting jobs";
      break;
    case TPrintResult::Unreachable:
      cause = "no print server answers";
      break;
    default:
      cause = "the queue cannot print";
  }
  // The server's own words, which a remote server chooses: one escaped line.
  if (!state.Message.empty()) cause += " (" + OneLine(state.Message) + ")";
  return cause;
}

// The engine's print error, in English (its own messages follow the desktop's language).
std::string EngineCause(const GError* error) {
  // Error codes are unique only within their domain, so both are compared; a null error gets the
  // general text.
  if (error && error->domain == WEBKIT_PRINT_ERROR &&
      error->code == WEBKIT_PRINT_ERROR_PRINTER_NOT_FOUND)
    return "the engine found no such printer";
  return "the engine could not print the page";
}

GRef<GtkPageSetup> PageSetup(const TPaper& paper) {
  auto setup = GRef<GtkPageSetup>::Adopt(gtk_page_setup_new());
  GtkPaperSize* size = gtk_paper_size_new_custom(paper.Name.c_str(), paper.Name.c_str(),
                                                 paper.WidthMm, paper.LengthMm, GTK_UNIT_MM);
  gtk_page_setup_set_paper_size(setup.get(), size);
  // The setup keeps its own copy of the size.
  gtk_paper_size_free(size);
  gtk_page_setup_set_top_margin(setup.get(), paper.TopMm, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup.get(), paper.BottomMm, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup.get(), paper.LeftMm, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup.get(), paper.RightMm, GTK_UNIT_MM);
  return setup;
}

void Followed(TJob* job) {
  Finish(*job->Outcome);
}

void EngineFinished(TJob* job, const GError* error) {
  if (error) {
    Finish({TPrintResult::Failed, job->State.Queue, EngineCause(error), 0});
    return;
  }
  // No error means only that the engine is done, so the print server's side is followed next. This
  // gets a full limit of its own: 60 s for the engine, then up to 60 s more here.
  OffWindowThread(
      job, [](TJob* j) { j->Outcome = FollowJob(j->State.Queue, j->JobsBefore, kPrintJobLimit); },
      Followed);
}

void Send(TJob* job) {
  WebKitPrintOperation* operation = job->Request->Operation();
  const auto alive = job->Request->View();
  // A view can outlive its place in a window while something still references it; without a parent
  // it counts as gone.
  if (!alive || !gtk_widget_get_parent(GTK_WIDGET(alive.get()))) {
    Finish({TPrintResult::Failed, job->State.Queue, "the page went before it was printed", 0});
    return;
  }
  const auto settings = GRef<GtkPrintSettings>::Adopt(gtk_print_settings_new());
  // The name the check came back with, since the requested one may be empty for the default
  // printer.
  gtk_print_settings_set_printer(settings.get(), job->State.Queue.c_str());
  webkit_print_operation_set_print_settings(operation, settings.get());
  if (job->Paper) webkit_print_operation_set_page_setup(operation, PageSetup(*job->Paper).get());
  // "failed" comes before "finished"; both are disconnected once the job is finished. An
  // engine that never finishes (its web process gone mid-job) must not hold up the jobs after
  // it: past kPrintJobLimit the job counts as failed.
  struct TWatch {
    // Freed once, by "finished" or by the time limit, whichever comes first; each disarms the
    // other before going on. "failed" only stores its error.
    TJob* Job;
    WebKitPrintOperation* Operation;
    GErrorPtr Error;
    guint Limit = 0;
  };
  auto* watch = new TWatch{job, operation, nullptr};
  g_signal_connect(operation, "failed",
                   G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                     auto* w = static_cast<TWatch*>(data);
                     // Copied because the signal's error belongs to the emitter; the first one is
                     // kept.
                     if (!w->Error) w->Error.reset(g_error_copy(error));
                   }),
                   watch);
  g_signal_connect(operation, "finished", G_CALLBACK(+[](WebKitPrintOperation* op, gpointer data) {
                     std::unique_ptr<TWatch> w(static_cast<TWatch*>(data));
                     g_signal_handlers_disconnect_by_data(op, data);
                     g_source_remove(w->Limit);
                     EngineFinished(w->Job, w->Error.get());
                   }),
                   watch);
  watch->Limit = g_timeout_add_seconds(
      static_cast<guint>(kPrintJobLimit.count()),
      [](gpointer data) -> gboolean {
        std::unique_ptr<TWatch> w(static_cast<TWatch*>(data));
        // Must precede Finish, which may drop the operation's last reference; a late "finished"
        // would otherwise reach a freed watch.
        g_signal_handlers_disconnect_by_data(w->Operation, data);
        Finish({TPrintResult::Failed, w->Job->State.Queue,
                "the engine did not finish the job within " +
                    std::to_string(kPrintJobLimit.count()) + " s",
                0});
        return G_SOURCE_REMOVE;
      },
      watch);
  // Comes last, so that both handlers and Limit are in place before any signal can arrive.
  webkit_print_operation_print(operation);
}

void Checked(TJob* job) {
  // From the check, Printed means that the queue can take the job, not that anything was printed.
  if (job->State.Result != TPrintResult::Printed) {
    Finish({job->State.Result, job->State.Queue, QueueCause(job->State), 0});
    return;
  }
  Send(job);
}

void StartNext() {
  if (Jobs().empty()) return;
  OffWindowThread(
      Jobs().front().get(),
      [](TJob* j) {
        // Replaces the whole state, including its queue name, which the later steps use.
        j->State = PrinterQueueState(j->Queue);
        if (j->State.Result != TPrintResult::Printed) return;
        j->Paper = PrinterDefaultPaper(j->State.Queue);
        j->JobsBefore = NewestJobId(j->State.Queue);
      },
      Checked);
}

}  // namespace

void PrintSilently(std::shared_ptr<TPrintRequest> request, const std::string& queue,
                   std::function<void(const TPrintOutcome&)> done) {
  auto job = std::make_unique<TJob>();
  job->Request = std::move(request);
  job->Queue = queue;
  job->State.Queue = queue;
  job->Done = std::move(done);
  Jobs().push_back(std::move(job));
  // A size of 1 means nothing was in progress. A second request makes it 2 and waits for the first
  // job's Finish.
  if (Jobs().size() == 1) StartNext();
}

}  // namespace quillon
