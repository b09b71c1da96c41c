/*
 * Turns drags on the bar into a width request for the panel: Pressed records the starting point,
 * Moved computes from that start rather than from the previous event, and Released ends the drag.
 */
#include "TSplitter.h"

#include <algorithm>

namespace quillon {

TSplitter::TSplitter(Gtk::EventBox& bar, Gtk::Widget& panel) : FBar(bar), FPanel(panel) {
  FBar.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK);
  // The cursor belongs to the bar's GdkWindow, which exists only once the widget is realized.
  FBar.signal_realize().connect([this] {
    auto window = FBar.get_window();
    if (window) window->set_cursor(Gdk::Cursor::create(FBar.get_display(), "col-resize"));
  });
  FBar.signal_button_press_event().connect(sigc::mem_fun(*this, &TSplitter::Pressed));
  FBar.signal_motion_notify_event().connect(sigc::mem_fun(*this, &TSplitter::Moved));
  FBar.signal_button_release_event().connect(sigc::mem_fun(*this, &TSplitter::Released));
}

bool TSplitter::Pressed(GdkEventButton* event) {
  if (event->button != 1) return false;
  FDragging = true;
  // Root coordinates, because the bar itself moves during the drag and an x relative to it would
  // shift along.
  FStartX = event->x_root;
  FStartWidth = FPanel.get_allocated_width();
  return true;
}

bool TSplitter::Moved(GdkEventMotion* event) {
  if (!FDragging) return false;
  // Moving the bar to the left widens the panel at its right.
  const int width = std::max(0, FStartWidth + int(FStartX - event->x_root));
  // A drag begun at width 300 and x 1000 requests 350 at x 950; -1 leaves the height unset.
  FPanel.set_size_request(width, -1);
  return true;
}

bool TSplitter::Released(GdkEventButton* event) {
  if (event->button != 1) return false;
  FDragging = false;
  return true;
}

}  // namespace quillon
