#pragma once
// The customer's screen: a window of its own covering a second monitor, showing the amount to
// pay in large figures, or a welcome (a caption, a picture) while there is nothing to pay. The
// picture comes decoded (CustomerPicture.h) and is only scaled to each monitor's size here. It
// never takes the keyboard, the pointer or the focus from the main window: it is undecorated,
// takes no input at all (an empty input shape) and asks neither for focus nor on map.
//
// On X11 the monitor is named as `xrandr --listmonitors` lists it (RandR monitors): by name
// ("HDMI-1") or by its number there; the window is placed over it. Elsewhere (Wayland, where
// windows cannot be placed and monitors have no names) it is the monitor's number in GDK's list,
// and the window is put full screen on it. The screen follows the monitors: it hides while that
// monitor is gone, comes back with what it showed when the monitor returns, and never shows on
// the monitor the main window is on (so a lone monitor stays the operator's). Whenever it cannot
// be shown it says why, once per cause: in the support log, in Problem() and to the callback
// OnProblemChanged. Window thread only.
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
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

// A monitor as RandR lists it, or as GDK does where there is no RandR.
struct TScreenMonitor {
  std::string Name;  // RandR's; empty from GDK's list
  int Index = -1;    // in GDK's list; -1 from RandR's
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

// The active monitors of display: on X11 in the order `xrandr --listmonitors` gives (empty with
// RandR before 1.5); elsewhere GDK's monitors in GDK's order.
std::vector<TScreenMonitor> ListMonitors(GdkDisplay* display);
// Whether the monitors of display are RandR's (named, and windows placed by position).
bool HasRandrMonitors(GdkDisplay* display);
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
  // Why the screen cannot be shown now ("only one monitor", "no monitor 2 (2 monitors)", …);
  // empty while it is shown or nothing was shown yet.
  const std::string& Problem() const { return FProblem; }
  // Runs with the new cause (empty: shown again) whenever Problem() changes.
  void OnProblemChanged(std::function<void(const std::string& problem)> changed) {
    FProblemChanged = std::move(changed);
  }

  // How long a compositor may take to put the screen full screen before it counts as refused.
  static constexpr int kFullscreenWaitMs = 3000;

 private:
  void Build();
  void Fill();
  // Puts the window on its monitor, or hides it where that monitor is not usable.
  void Place();
  void Realized();
  // Shows the window full screen on monitor (a GDK monitor), as Wayland allows.
  void PlaceFullscreen(const TScreenMonitor& monitor);
  // Fits the style and the picture to a monitor of that height and width.
  void FitTo(int width, int height);
  void SetProblem(const std::string& problem);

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
  int FFontHeight = 0;  // the monitor size the style and the picture were made for
  int FFontWidth = 0;
  sigc::connection FMainMoved;
  std::string FProblem;
  std::function<void(const std::string&)> FProblemChanged;
  bool FFullscreen = false;          // the compositor says the window is full screen
  int FFullscreenOn = -1;            // the GDK monitor it was last asked to be full screen on
  bool FAwaitingFullscreen = false;  // asked, and not full screen yet
  sigc::connection FRefusalWait;     // until the compositor has had time to do it
  TMonitorWatch FMonitors{FWindow, [this] { Place(); }};  // last: gone before what Place uses
};

}  // namespace quillon
