#pragma once
// A splitter bar between a panel at the right edge and the rest of the window: dragging it
// sets the panel's width.
#include <gtkmm/eventbox.h>
#include <gtkmm/widget.h>

namespace quillon {

class TSplitter {
 public:
  // bar is the splitter's own widget; panel the widget it sizes, right of the bar.
  TSplitter(Gtk::EventBox& bar, Gtk::Widget& panel);

 private:
  bool Pressed(GdkEventButton* event);
  bool Moved(GdkEventMotion* event);
  bool Released(GdkEventButton* event);

  Gtk::EventBox& FBar;
  Gtk::Widget& FPanel;
  bool FDragging = false;
  double FStartX = 0;
  int FStartWidth = 0;
};

}  // namespace quillon
