/*
 * Gives the display's first output a mode made for the test and puts the old one back, using RandR
 * on GDK's own X connection. SetSingleMonitor records the old configuration in Saved, and
 * RestoreMonitors reads it from there and clears it. Until then a second SetSingleMonitor is
 * refused, so the recorded configuration cannot be replaced by the test's own.
 */
#include "XMonitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gdk/gdkx.h>

#include <cstring>
#include <optional>
#include <string>

namespace quillon::test {

namespace {

// The first monitor's configuration before the test changed it, and the mode the test added.
struct TSaved {
  RRCrtc Crtc = 0;
  RROutput Output = 0;
  RRMode Mode = 0;
  int X = 0;
  int Y = 0;
  Rotation Rotate = RR_Rotate_0;
  RRMode Added = 0;
};
std::optional<TSaved> Saved;

::Display* XDisplayOfTest() {
  // Gives null on a display that is not X11, such as Wayland; both public functions then change
  // nothing.
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The first output's monitor shows mode at x,y.
bool SetCrtc(::Display* display, const TSaved& first, RRMode mode, int x, int y) {
  // Fetched on each call, because XRRSetCrtcConfig sends the configuration time held in these
  // resources, and a list read before the mode was added would be out of date.
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  if (!resources) return false;
  RROutput output = first.Output;
  const Status status = XRRSetCrtcConfig(display, resources, first.Crtc, CurrentTime, x, y, mode,
                                         first.Rotate, &output, 1);
  XRRFreeScreenResources(resources);
  XSync(display, False);
  return status == RRSetConfigSuccess;
}

}  // namespace

bool SetSingleMonitor(int x, int y, int width, int height) {
  ::Display* display = XDisplayOfTest();
  int eventBase = 0, errorBase = 0;
  if (!display || Saved || !XRRQueryExtension(display, &eventBase, &errorBase)) return false;
  XRRScreenResources* resources = XRRGetScreenResources(display, DefaultRootWindow(display));
  if (!resources || resources->noutput < 1 || resources->ncrtc < 1) {
    if (resources) XRRFreeScreenResources(resources);
    return false;
  }
  TSaved first;
  first.Output = resources->outputs[0];
  first.Crtc = resources->crtcs[0];
  XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, first.Crtc);
  if (crtc) {
    first.Mode = crtc->mode;
    first.X = crtc->x;
    first.Y = crtc->y;
    first.Rotate = crtc->rotation;
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  // Mode 0 means that the CRTC is off or could not be read, which leaves nothing to restore.
  if (!first.Mode) return false;

  // A new resolution for the output, as a monitor of another size would offer.
  std::string name = std::to_string(width) + "x" + std::to_string(height) + "-test";
  XRRModeInfo mode;
  std::memset(&mode, 0, sizeof mode);
  mode.width = static_cast<unsigned>(width);
  mode.height = static_cast<unsigned>(height);
  mode.hTotal = mode.width;
  mode.vTotal = mode.height;
  // The refresh rate is dotClock / (hTotal * vTotal), so this gives 60 Hz; for 800x600 the clock
  // is 28,800,000.
  mode.dotClock = 60ul * mode.hTotal * mode.vTotal;
  mode.name = name.data();
  mode.nameLength = static_cast<unsigned>(name.size());
  first.Added = XRRCreateMode(display, DefaultRootWindow(display), &mode);
  XRRAddOutputMode(display, first.Output, first.Added);
  XSync(display, False);
  // Set before the switch, so that RestoreMonitors can remove the added mode even when SetCrtc
  // fails.
  Saved = first;
  return SetCrtc(display, first, first.Added, x, y);
}

void RestoreMonitors() {
  ::Display* display = XDisplayOfTest();
  if (!display || !Saved) return;
  // RandR does not destroy a mode that an output still lists, hence the order: switch back, take
  // the mode off the output, destroy it.
  SetCrtc(display, *Saved, Saved->Mode, Saved->X, Saved->Y);
  XRRDeleteOutputMode(display, Saved->Output, Saved->Added);
  XRRDestroyMode(display, Saved->Added);
  XSync(display, False);
  Saved.reset();
}

}  // namespace quillon::test
