#pragma once
// A thin progress line across the top of a panel, for loads that take a while: it appears
// once a load has run for half a second, follows its progress and goes when the load
// ends. The bar is an overlay child above the panel, so showing it never moves anything.
#include <gtkmm/progressbar.h>

#include "TTimer.h"

namespace quillon {

class TProgressLine {
 public:
  // bar is the line (hidden; an overlay child placed at the top of the panel).
  explicit TProgressLine(Gtk::ProgressBar& bar);

  Gtk::ProgressBar& Bar() const { return FBar; }
  bool Shown() const { return FBar.get_visible(); }

  // A load runs (again); a running load keeps its start.
  void LoadStarted();
  // The load's progress, 0 to 1.
  void SetProgress(double fraction);
  void LoadEnded();

 private:
  Gtk::ProgressBar& FBar;
  TTimer FDelay;
  bool FLoading = false;
};

}  // namespace quillon
