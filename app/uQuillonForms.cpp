// Form safety of the main window: which page the main frame may fetch again after a crash,
// and the operator's question before a reload or a step back or forward sends a form again.
#include "Translation.h"
#include "uQuillon.h"

namespace {

constexpr const char* kResendQuestion =
    N_("This page is the answer to a form. Loading it again sends the form again (for example a "
       "payment). Send the form again?");

}  // namespace

void TQuillonFrm::Chromium1LoadCommitted(quillon::TChromium&, quillon::TBrowser browser,
                                         const std::string& url, bool fetchedWithGet) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  FFormSafeRecovery.Committed(url, fetchedWithGet);
  OutageOver(url);
}

void TQuillonFrm::Chromium1FormResubmission(quillon::TChromium&, quillon::TBrowser,
                                            std::function<void(bool)> decide) {
  // Asked from the window's queue, after the engine's event has returned; nothing is sent
  // without a Yes.
  RunOnWindowThread([this, decide = std::move(decide)] {
    decide(Dialogs().AskYesNo(_(kResendQuestion)));
    KeepKeyboardInPage();
  });
}
