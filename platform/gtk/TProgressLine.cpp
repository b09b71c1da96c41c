#include "TProgressLine.h"

#include <algorithm>

namespace quillon {

TProgressLine::TProgressLine(Gtk::ProgressBar& bar) : FBar(bar) {
  FBar.set_no_show_all(true);
  FBar.hide();
  // Half a second: quick loads finish without the line flashing up.
  FDelay.Interval = 500;
  FDelay.OnTimer = [this] {
    FDelay.SetEnabled(false);
    if (FLoading) FBar.show();
  };
}

void TProgressLine::LoadStarted() {
  if (FLoading) return;
  FLoading = true;
  FBar.set_fraction(0);
  FDelay.SetEnabled(true);
}

void TProgressLine::SetProgress(double fraction) {
  FBar.set_fraction(std::clamp(fraction, 0.0, 1.0));
}

void TProgressLine::LoadEnded() {
  FLoading = false;
  FDelay.SetEnabled(false);
  FBar.hide();
}

}  // namespace quillon
