// The browser component's events reach the window's handlers (TChromiumEvents, which the window
// implements): connected when the window is built, disconnected when it goes.
#include "uQuillon.h"

void TQuillonFrm::WireChromium(bool connect) {
  Chromium1.SetEvents(connect ? this : nullptr);
}
