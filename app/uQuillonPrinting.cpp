// Printing: a page's print() prints on the deployment's queue without a dialog when the
// terminal's rules let it (TTerminal::PrintRoute), else the engine's dialog opens. The job runs
// in the engine adapter (PrintSilently), off the window thread; its end goes to the terminal,
// and what did not print is told in the status bar. The operator menu's Print always has its
// dialog (uQuillonOperatorTools.cpp).
#include "PrinterQueue.h"
#include "uQuillon.h"

void TQuillonFrm::StartPrinting() {
  FTerminal.SetUpPrinting(FTerminal.Deployment().Printing, quillon::PrinterQueueState);
}

void TQuillonFrm::Chromium1PrintRequest(quillon::TChromium&, quillon::TBrowser browser,
                                        std::shared_ptr<quillon::TPrintRequest> request,
                                        bool& handled) {
  const auto route = FTerminal.PrintRoute(Chromium1.CommittedURL(browser));
  if (route == quillon::TPrintRoute::Dialog) return;
  handled = true;  // a refused request prints nothing and opens nothing
  if (route == quillon::TPrintRoute::Refused) return;
  std::weak_ptr<int> alive = FPrintGuard;
  quillon::PrintSilently(std::move(request), FTerminal.Printer(),
                         [this, alive](const quillon::TPrintOutcome& outcome) {
                           if (alive.lock()) PrintJobEnded(outcome);
                         });
}

void TQuillonFrm::PrintJobEnded(const quillon::TPrintOutcome& outcome) {
  const std::string shown = FTerminal.PrintJobEnded(outcome);
  if (!shown.empty()) ShowStatusText(shown);
}
