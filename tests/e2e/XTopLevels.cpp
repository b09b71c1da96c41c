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

namespace quillon::test {

bool CloseTopLevelTitled(const std::string& title) {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  bool sent = false;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, children[i], &attributes) ||
          attributes.map_state != IsViewable)
        continue;
      XTextProperty name;
      if (!XGetWMName(display, children[i], &name) || !name.value) continue;
      const bool titled = title == reinterpret_cast<const char*>(name.value);
      XFree(name.value);
      if (!titled) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(deleteWindow);
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
      sent = true;
    }
    if (children) XFree(children);
  }
  XCloseDisplay(display);
  return sent;
}

}  // namespace quillon::test
