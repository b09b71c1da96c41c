/*
 * Keeps the customer's window on the configured monitor, or hidden with a stated cause. ShowAmount
 * and ShowIdle record what to show, Fill puts it into the labels and the picture, and Place looks
 * up the monitor and shows or hides the window. Place also runs when the monitors change and when
 * the main window is moved or resized, so it begins from a fresh monitor list and must be cheap to
 * repeat. With RandR it positions the window itself; elsewhere PlaceFullscreen asks the compositor
 * and waits for a window state event. The outcomes meet in SetProblem, which drops repeats.
 */
#include "CustomerScreen.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>
#include <glibmm/main.h>

#include <algorithm>
#include <charconv>

#include "OneLine.h"
#include "SupportLog.h"
#include "Translation.h"

namespace quillon {
namespace {

// picture scaled to fit width x height, its proportions kept.
GRef<GdkPixbuf> Fitted(GdkPixbuf* picture, int width, int height) {
  const int w = gdk_pixbuf_get_width(picture);
  const int h = gdk_pixbuf_get_height(picture);
  // The smaller ratio wins so that neither side overflows: 1600 x 1200 into 819 x 384 gives 0.512
  // and 0.32, so 0.32 is taken and the result is 512 x 384.
  const double scale = std::min(static_cast<double>(width) / w, static_cast<double>(height) / h);
  // Adding 0.5 rounds to the nearest pixel. The floor of 1 keeps a very flat picture valid: 2000 x
  // 1 scaled by 0.41 would otherwise get height 0.
  return GRef<GdkPixbuf>::Adopt(
      gdk_pixbuf_scale_simple(picture, std::max(1, static_cast<int>(w * scale + 0.5)),
                              std::max(1, static_cast<int>(h * scale + 0.5)), GDK_INTERP_BILINEAR));
}

// GDK's monitors, in its order: all a Wayland display tells of them (no names, no RandR).
std::vector<TScreenMonitor> GdkMonitors(GdkDisplay* display) {
  std::vector<TScreenMonitor> list;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* gdkMonitor = gdk_display_get_monitor(display, i);
    if (!gdkMonitor) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(gdkMonitor, &area);
    TScreenMonitor monitor;
    // GDK's own number is kept because the full screen request and gdk_display_get_monitor take
    // it.
    monitor.Index = i;
    monitor.X = area.x;
    monitor.Y = area.y;
    monitor.Width = area.width;
    monitor.Height = area.height;
    list.push_back(std::move(monitor));
  }
  return list;
}

}  // namespace

bool HasRandrMonitors(GdkDisplay* display) {
  return display && GDK_IS_X11_DISPLAY(display);
}

std::vector<TScreenMonitor> ListMonitors(GdkDisplay* display) {
  std::vector<TScreenMonitor> list;
  if (!display) return list;
  if (!HasRandrMonitors(display)) return GdkMonitors(display);
  ::Display* x = gdk_x11_display_get_xdisplay(display);
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // XRRGetMonitors needs RandR 1.5, which counts as 105 here: 1.4 gives 104 and is turned down,
  // 2.0 gives 200 and passes. The empty list makes Place report that the display lists no
  // monitors.
  if (!XRRQueryExtension(x, &eventBase, &errorBase) || !XRRQueryVersion(x, &major, &minor) ||
      major * 100 + minor < 105)
    return list;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(x, DefaultRootWindow(x), True, &count);
  for (int i = 0; monitors && i < count; ++i) {
    TScreenMonitor monitor;
    // RandR gives the name as an atom. Its text is copied before XFree, and without a text the
    // name stays empty, so the monitor can be found by number only.
    if (char* name = XGetAtomName(x, monitors[i].name)) {
      monitor.Name = name;
      XFree(name);
    }
    monitor.X = monitors[i].x;
    monitor.Y = monitors[i].y;
    monitor.Width = monitors[i].width;
    monitor.Height = monitors[i].height;
    list.push_back(std::move(monitor));
  }
  if (monitors) XRRFreeMonitors(monitors);
  return list;
}

std::optional<TScreenMonitor> FindMonitor(const std::vector<TScreenMonitor>& monitors,
                                          const std::string& monitor) {
  // Names go before numbers, so a monitor actually named "1" wins over the one at position 1.
  // Empty names are passed over.
  for (const auto& m : monitors)
    if (!m.Name.empty() && m.Name == monitor) return m;
  std::size_t index = 0;
  // The whole text must be a number below the list's size, counted from 0. With two monitors "1"
  // is the second; "2" is out of range, "1x" leaves a character over, and "-1" and an empty text
  // do not parse.
  const auto [end, error] = std::from_chars(monitor.data(), monitor.data() + monitor.size(), index);
  if (error == std::errc() && end == monitor.data() + monitor.size() && index < monitors.size())
    return monitors[index];
  return std::nullopt;
}

TCustomerScreen::TCustomerScreen(Gtk::Window& mainWindow, TCustomerScreenLook look)
    : FMainWindow(mainWindow), FLook(std::move(look)) {
  Build();
  // The main window moving onto the screen's monitor (or away from it) moves the screen too.
  FMainMoved = FMainWindow.signal_configure_event().connect(
      [this](GdkEventConfigure*) {
        // Configure events come in bursts while the window is dragged. FitTo, PlaceFullscreen and
        // SetProblem return early when nothing changed, which keeps this affordable.
        Place();
        return false;
      },
      false);
}

TCustomerScreen::~TCustomerScreen() {
  // Both connections hold this object's address, and the main window outlives the screen, so a
  // later event or timeout would otherwise call into a destroyed object.
  FMainMoved.disconnect();
  FRefusalWait.disconnect();
}

void TCustomerScreen::Build() {
  // Never shown (no frame); named for support's and the demo's tools.
  const char* program = g_get_application_name();
  FWindow.set_title(std::string(program ? program : "") + " customer screen");
  FWindow.set_decorated(false);
  FWindow.set_resizable(false);
  FWindow.set_skip_taskbar_hint(true);
  FWindow.set_skip_pager_hint(true);
  FWindow.set_keep_above(true);
  // Never the keyboard's: not on map, not when clicked, and a dock is never given focus.
  FWindow.set_accept_focus(false);
  FWindow.set_focus_on_map(false);
  FWindow.set_type_hint(Gdk::WINDOW_TYPE_HINT_DOCK);
  FWindow.set_can_focus(false);
  // Connected after the default handler, which creates the GdkWindow that Realized needs. A window
  // realized anew gets a new GdkWindow, so the settings are made each time.
  FWindow.signal_realize().connect([this] { Realized(); }, true);
  FWindow.signal_window_state_event().connect(
      [this](GdkEventWindowState* event) {
        FFullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        // Full screen as asked, also after the wait: shown.
        if (FFullscreen && FAwaitingFullscreen) {
          // The timeout reports its problem but leaves this flag set, so a compositor that is
          // merely slow still clears the problem here.
          FAwaitingFullscreen = false;
          FRefusalWait.disconnect();
          SetProblem("");
        }
        return false;
      },
      false);

  // A provider added to a style context styles that widget alone, not its children, so each widget
  // named in FitTo's rules gets it.
  for (Gtk::Widget* widget :
       {static_cast<Gtk::Widget*>(&FWindow), static_cast<Gtk::Widget*>(&FCaption),
        static_cast<Gtk::Widget*>(&FAmount)})
    widget->get_style_context()->add_provider(FStyle, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  FWindow.get_style_context()->add_class("quillon-customer");
  FCaption.get_style_context()->add_class("quillon-caption");
  FAmount.get_style_context()->add_class("quillon-amount");
  FCaption.set_line_wrap(true);
  FCaption.set_justify(Gtk::JUSTIFY_CENTER);
  FBox.set_valign(Gtk::ALIGN_CENTER);
  FBox.set_halign(Gtk::ALIGN_CENTER);
  FBox.set_spacing(24);
  FBox.pack_start(FPicture, false, false);
  FBox.pack_start(FCaption, false, false);
  FBox.pack_start(FAmount, false, false);
  FWindow.add(FBox);
  FBox.show();
  FCaption.show();
}

// No input at all: clicks and touches fall through, and the pointer shows nothing over it.
void TCustomerScreen::Realized() {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(FWindow.gobj()));
  if (!window) return;
  cairo_region_t* none = cairo_region_create();
  // An empty region lets all input through to what lies below; a null one would instead remove the
  // shape and make the window take input again.
  gdk_window_input_shape_combine_region(window, none, 0, 0);
  cairo_region_destroy(none);
  GdkCursor* blank = gdk_cursor_new_for_display(gdk_window_get_display(window), GDK_BLANK_CURSOR);
  gdk_window_set_cursor(window, blank);
  g_object_unref(blank);
}

void TCustomerScreen::ShowAmount(const std::string& amount) {
  // Place does nothing until this is set, so it comes first. Fill goes before Place so that the
  // window never appears with the former text.
  FStarted = true;
  FIdle = false;
  FAmountShown = amount;
  Fill();
  Place();
}

void TCustomerScreen::ShowIdle() {
  FStarted = true;
  FIdle = true;
  FAmountShown.clear();
  Fill();
  Place();
}

GdkPixbuf* TCustomerScreen::PictureShown() const {
  // The pixbuf still belongs to the image, so the pointer is good only until FitTo replaces the
  // picture.
  return FPicture.get_visible() ? gtk_image_get_pixbuf(const_cast<GtkImage*>(FPicture.gobj()))
                                : nullptr;
}

bool TCustomerScreen::Visible() const {
  return FWindow.get_mapped();
}

// The texts are looked up each time, so they follow the operator's language.
void TCustomerScreen::Fill() {
  if (FIdle) {
    FCaption.set_text(FLook.Caption.empty() ? _("Welcome") : FLook.Caption);
    FAmount.hide();
    // Before the first FitTo the image holds no pixbuf and stays hidden; FitTo calls Fill again
    // once it has set one.
    FPicture.set_visible(static_cast<bool>(FPicture.get_pixbuf()));
  } else {
    FCaption.set_text(_("Amount to pay"));
    FAmount.set_text(FAmountShown);
    FAmount.show();
    FPicture.hide();
  }
}

void TCustomerScreen::Place() {
  if (!FStarted || FLook.Monitor.empty()) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(FWindow.gobj()));
  const bool randr = HasRandrMonitors(display);
  const auto monitors = ListMonitors(display);
  auto monitor = FindMonitor(monitors, FLook.Monitor);
  std::string problem;
  // The count is checked before the name, so a lone monitor gives "only one monitor" whatever
  // monitor was configured.
  if (monitors.size() < 2) {
    problem = monitors.empty() ? "the display lists no monitors" : "only one monitor";
  } else if (!monitor) {
    problem = "no monitor " + OneLine(FLook.Monitor) + " (" + std::to_string(monitors.size()) +
              " monitors" + (randr ? "" : ", known by number only on this display") + ")";
  } else if (monitor->Width <= 0 || monitor->Height <= 0) {
    // A monitor being plugged in has its size a moment later: until then it is still coming.
    FRefusalWait.disconnect();
    FAwaitingFullscreen = false;
    FWindow.hide();
    FFullscreen = false;
    FFullscreenOn = -1;
    return;
  } else if (GdkWindow* main = gtk_widget_get_window(GTK_WIDGET(FMainWindow.gobj()))) {
    // The main window's monitor stays the operator's, also when it is the only one left.
    bool onIt = false;
    // The main window counts as being where its frame's centre is. The far edges are excluded, so
    // with monitors at 0 to 1920 and from 1920 on, a centre at 1920 belongs to the second only.
    if (randr) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(main, &frame);
      const int cx = frame.x + frame.width / 2;
      const int cy = frame.y + frame.height / 2;
      onIt = cx >= monitor->X && cx < monitor->X + monitor->Width && cy >= monitor->Y &&
             cy < monitor->Y + monitor->Height;
    } else {
      // Without RandR there are no usable window positions to compare, so GDK is asked which
      // monitor holds the main window.
      onIt = gdk_display_get_monitor_at_window(display, main) ==
             gdk_display_get_monitor(display, monitor->Index);
    }
    if (onIt) problem = "the main window is on monitor " + OneLine(FLook.Monitor);
  }
  if (!problem.empty()) {
    FRefusalWait.disconnect();
    // With the flag cleared, a state event still on its way cannot wipe out the problem set below.
    FAwaitingFullscreen = false;
    FWindow.hide();
    FFullscreen = false;
    // Forgetting the monitor makes the next PlaceFullscreen ask the compositor again.
    FFullscreenOn = -1;
    SetProblem(problem);
    return;
  }
  FitTo(monitor->Width, monitor->Height);
  // GTK sizes a window that is not resizable by its size request, so the monitor's size has to be
  // given here.
  FWindow.set_size_request(monitor->Width, monitor->Height);
  if (!randr) {
    PlaceFullscreen(*monitor);
    return;
  }
  FWindow.move(monitor->X, monitor->Y);
  FWindow.resize(monitor->Width, monitor->Height);
  FWindow.show();
  SetProblem("");
}

void TCustomerScreen::PlaceFullscreen(const TScreenMonitor& monitor) {
  // A repeated Place for the same monitor must not restart the wait, or steady configure events
  // would put off the refusal forever.
  if (FWindow.get_mapped() && FFullscreenOn == monitor.Index) return;
  FFullscreenOn = monitor.Index;
  gtk_window_fullscreen_on_monitor(FWindow.gobj(), gtk_window_get_screen(FWindow.gobj()),
                                   monitor.Index);
  FWindow.show();
  // A compositor that does not make it full screen soon has refused.
  FRefusalWait.disconnect();
  // A window that is already full screen may get no further state event to end a wait, so it
  // counts as shown at once.
  if (FFullscreen && FWindow.get_mapped()) {
    FAwaitingFullscreen = false;
    SetProblem("");
    return;
  }
  FAwaitingFullscreen = true;
  FRefusalWait = Glib::signal_timeout().connect(
      [this] {
        if (FAwaitingFullscreen)
          SetProblem("the compositor did not put it full screen on monitor " +
                     OneLine(FLook.Monitor));
        // False removes the timeout, so it fires once per request.
        return false;
      },
      kFullscreenWaitMs);
}

void TCustomerScreen::FitTo(int width, int height) {
  if (FFontHeight == height && FFontWidth == width) return;
  FFontHeight = height;
  FFontWidth = width;
  // A height of 768 gives a caption of 64 pixels and an amount of 192. The floors of 12 and 24
  // apply below heights of 144 and 96.
  const int caption = std::max(12, height / 12);
  const int amount = std::max(24, height / 4);
  FStyle->load_from_data(
      "window.quillon-customer { background-color: #101418; }\n"
      "label.quillon-caption { color: #e8eef4; font-size: " +
      std::to_string(caption) +
      "px; }\n"
      "label.quillon-amount { color: #ffffff; font-weight: bold; font-size: " +
      std::to_string(amount) + "px; }\n");
  if (FLook.Picture) {
    // Scaling starts from the picture as first decoded, not from the last result, so repeated
    // monitor changes do not blur it. On 1024 x 768 it gets at most 819 x 384.
    const GRef<GdkPixbuf> scaled = Fitted(FLook.Picture.get(), width * 4 / 5, height / 2);
    gtk_image_set_from_pixbuf(FPicture.gobj(), scaled.get());
    Fill();
  }
}

void TCustomerScreen::SetProblem(const std::string& problem) {
  if (problem == FProblem) return;
  // Stored before the callback runs, so a callback that reads Problem() sees the new cause. An
  // empty cause is passed on too, but not logged.
  FProblem = problem;
  if (!problem.empty())
    SupportLog(
        TLogLevel::Problem, "customer-screen-not-shown",
        "the customer screen (monitor " + OneLine(FLook.Monitor) + ") is not shown: " + problem);
  if (FProblemChanged) FProblemChanged(FProblem);
}

}  // namespace quillon
