#pragma once
// A window-thread timer: while enabled, OnTimer runs every Interval milliseconds.
#include <glib.h>

#include <functional>

namespace quillon {

class TTimer {
 public:
  TTimer() = default;
  ~TTimer() { SetEnabled(false); }
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  unsigned Interval = 1000;
  std::function<void()> OnTimer;

  bool Enabled() const { return FSource != 0; }
  // Enabling (again) starts a full interval from now.
  void SetEnabled(bool enabled);

 private:
  static gboolean Tick(gpointer self);
  guint FSource = 0;
};

}  // namespace quillon
