/*
 * Looks for a viewable child of the root window with exactly the given title, over an X connection
 * opened and closed on each call. Only direct children are examined, so a window that a window
 * manager has put inside a frame is not found.
 */
#include "XTopLevels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quillon::test {

bool ShownTopLevelTitled(const std::string& title) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  bool found = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !found; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      XTextProperty name;
      if (XGetWMName(display, children[i], &name) && name.value) {
        found = title == reinterpret_cast<const char*>(name.value);
        XFree(name.value);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return found;
}

}  // namespace quillon::test
