#pragma once
// The maximised state where no window manager runs. Kiosk PCs often run the terminal as the
// only X client; there asking for the maximised state changes nothing, so the window itself
// covers the work area of the monitor it is on, and again whenever the monitors change. Where
// a window manager maximises windows, the window is left to it.
#include <gtkmm/window.h>

#include "MonitorWatch.h"

namespace quillon {

// Whether a window manager that maximises windows runs on screen. Only X displays can lack one.
bool WindowManagerMaximizes(GdkScreen* screen);

class TWorkAreaFill {
 public:
  // window must outlive this object.
  explicit TWorkAreaFill(Gtk::Window& window);
  TWorkAreaFill(const TWorkAreaFill&) = delete;
  TWorkAreaFill& operator=(const TWorkAreaFill&) = delete;

  // On: the window covers its monitor's work area (when no window manager does it). Off: a
  // window it covered gets its default size back, centred on its monitor.
  void SetActive(bool active);
  bool Active() const { return FActive; }

 private:
  GdkMonitor* Monitor() const;
  void Cover();
  void Restore();

  Gtk::Window& FWindow;
  bool FActive = false;
  bool FCovered = false;    // the window was given its monitor's work area by Cover
  TMonitorWatch FMonitors;  // last: gone before the fields it uses
};

}  // namespace quillon
