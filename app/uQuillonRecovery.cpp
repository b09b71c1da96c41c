// The main view's crashes, outages and form safety, as the terminal decides them: the window
// forwards the engine's events and asks the operator before a form is sent again.
#include "Translation.h"
#include "uQuillon.h"

namespace {

constexpr const char* kResendQuestion =
    N_("This page is the answer to a form. Loading it again sends the form again (for example a "
       "payment). Send the form again?");

}  // namespace

void TQuillonFrm::Chromium1RenderProcessTerminated(quillon::TChromium&, quillon::TBrowser browser,
                                                   quillon::TCefTerminationStatus status) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  if (FTerminal.MainViewProcessEnded(status)) KeepKeyboardInPage();
}

void TQuillonFrm::Chromium1LoadCommitted(quillon::TChromium&, quillon::TBrowser browser,
                                         const std::string& url, bool fetchedWithGet) {
  if (Chromium1.IsSameBrowser(browser)) FTerminal.MainViewCommitted(url, fetchedWithGet);
}

void TQuillonFrm::Chromium1LoadFailed(quillon::TChromium&, quillon::TBrowser browser,
                                      const quillon::TLoadFailure& failure, bool& handled) {
  if (Chromium1.IsSameBrowser(browser) && FTerminal.MainViewLoadFailed(failure)) handled = true;
}

void TQuillonFrm::Chromium1OwnPageAction(quillon::TChromium&, const std::string& action) {
  FTerminal.OwnPageAction(action);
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
