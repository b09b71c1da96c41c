#pragma once
// The customer's screen: a window of its own covering a second monitor, showing the amount to
// pay in large figures, or a welcome (a caption, a picture) while there is nothing to pay. The
// picture comes decoded (CustomerPicture.h) and is only scaled to each monitor's size here. It
// never takes the keyboard, the pointer or the focus from the main window: it is undecorated,
// takes no input at all (an empty input shape) and asks neither for focus nor on map.
//
// The monitor is named as `xrandr --listmonitors` lists it (RandR monitors): by name
// ("HDMI-1") or by its number there. The screen follows the monitors: it hides while that
// monitor is gone, comes back with what it showed when the monitor returns, and never shows on
// the monitor the main window is on (so a lone monitor stays the operator's). Window thread only.
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GObjectRef.h"
#include "MonitorWatch.h"

namespace quillon {

struct TCustomerScreenLook {
  std::string Monitor;      // a monitor's name or its number; empty: no screen
  std::string Caption;      // while idle; empty: the translated "Welcome"
  GRef<GdkPixbuf> Picture;  // while idle, held for the screen's life; null: none
};

// A monitor as RandR lists it.
struct TScreenMonitor {
  std::string Name;
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// The active monitors of display, in the order `xrandr --listmonitors` gives; empty where the
// display has no RandR monitors (not an X display, or RandR before 1.5).
std::vector<TScreenMonitor> ListMonitors(GdkDisplay* display);
// The monitor that monitor names (a name, else a number), or nullopt when it is not there.
std::optional<TScreenMonitor> FindMonitor(const std::vector<TScreenMonitor>& monitors,
                                          const std::string& monitor);

class TCustomerScreen {
 public:
  // mainWindow must outlive the screen. Nothing shows until the first Show.
  TCustomerScreen(Gtk::Window& mainWindow, TCustomerScreenLook look);
  ~TCustomerScreen();
  TCustomerScreen(const TCustomerScreen&) = delete;
  TCustomerScreen& operator=(const TCustomerScreen&) = delete;

  // The amount to pay as the pole display shows it ("12.50"), or the welcome (idle).
  void ShowAmount(const std::string& amount);
  void ShowIdle();

  // For tests and diagnostics: whether the window is on its monitor now, the texts it shows
  // (the caption, then the amount while one is up) and the window.
  bool Visible() const;
  std::string CaptionText() const { return FCaption.get_text(); }
  std::string AmountText() const { return FAmount.get_visible() ? FAmount.get_text() : ""; }
  Gtk::Window& Window() { return FWindow; }
  Gtk::Label& AmountLabel() { return FAmount; }
  // The picture as scaled for the monitor, or null while none is shown.
  GdkPixbuf* PictureShown() const;

 private:
  void Build();
  void Fill();
  // Puts the window on its monitor, or hides it where that monitor is not usable.
  void Place();
  void Realized();

  Gtk::Window& FMainWindow;
  const TCustomerScreenLook FLook;
  Gtk::Window FWindow;
  Gtk::Box FBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label FCaption;
  Gtk::Label FAmount;
  Gtk::Image FPicture;
  Glib::RefPtr<Gtk::CssProvider> FStyle = Gtk::CssProvider::create();
  bool FStarted = false;  // something was shown
  bool FIdle = true;
  std::string FAmountShown;
  int FFontHeight = 0;  // the monitor height the style was made for
  sigc::connection FMainMoved;
  TMonitorWatch FMonitors{FWindow, [this] { Place(); }};  // last: gone before what Place uses
};

}  // namespace quillon
