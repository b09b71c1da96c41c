#pragma once
// Printing a page's print() request on a print queue without any dialog: the engine's print
// operation with the queue's printer and default paper (the page's own @page rules still
// apply). The queue is checked before the job is sent and the job followed until the print
// server has finished it, each on a worker thread: the window thread never waits for the print
// server. Jobs run one after another, in the order asked for.
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "GObjectRef.h"
#include "PrintTypes.h"

namespace quillon {

// How long a sent job may take until the print server has finished it.
inline constexpr std::chrono::seconds kPrintJobLimit{60};

// A page's print request as the engine hands it over: its print operation, held until printed,
// and its view, watched (not held): a view that went prints nothing.
class TPrintRequest {
 public:
  TPrintRequest(WebKitWebView* view, WebKitPrintOperation* operation)
      : FOperation(GRef<WebKitPrintOperation>::Retain(operation)) {
    g_weak_ref_init(&FView, view);
  }
  ~TPrintRequest() { g_weak_ref_clear(&FView); }
  TPrintRequest(const TPrintRequest&) = delete;
  TPrintRequest& operator=(const TPrintRequest&) = delete;
  WebKitPrintOperation* Operation() const { return FOperation.get(); }
  // The view while it exists.
  GRef<WebKitWebView> View() {
    return GRef<WebKitWebView>::Adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&FView)));
  }

 private:
  GRef<WebKitPrintOperation> FOperation;
  GWeakRef FView;
};

// Prints request on queue ("" the print server's default printer); done runs once, on the
// window thread, with how the job ended. A request whose view has gone prints nothing (Failed).
void PrintSilently(std::shared_ptr<TPrintRequest> request, const std::string& queue,
                   std::function<void(const TPrintOutcome&)> done);

}  // namespace quillon
