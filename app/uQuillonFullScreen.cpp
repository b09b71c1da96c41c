// Full-screen mode of the main window: a page entering it hides the bars and the frame; leaving
// it shows them again, the navigation bar included, and gives the window its state from before
// (maximised: filling the work area also where no window manager maximises it).
#include "uQuillon.h"

void TQuillonFrm::Chromium1FullScreenModeChange(quillon::TChromium&, quillon::TBrowser browser,
                                                bool fullscreen) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  if (fullscreen) {
    FStateBeforeFullScreen = FWindowState;
    NavControlPnl->hide();
    StatusBar1->Bar().hide();
    if (FWindowState == TWindowState::wsMaximized) SetWindowState(TWindowState::wsNormal);
    set_deletable(false);
    set_decorated(false);
    SetWindowState(TWindowState::wsMaximized);
  } else {
    set_deletable(true);
    set_resizable(true);
    set_decorated(true);
    SetWindowState(FStateBeforeFullScreen);
    NavControlPnl->show();
    StatusBar1->Bar().show();
  }
  // The frame, the bars and the engine's own full-screen change all resize the view; it is
  // laid out and drawn again once they have all taken effect.
  CEFWindowParent1->UpdateSizeWhenSettled();
  KeepKeyboardInPage();
}
