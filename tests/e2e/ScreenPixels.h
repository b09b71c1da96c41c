#pragma once
// What the display shows over a widget, read back from the screen itself (the root window),
// not from the widget's or the engine's own drawing: a part of the window that stopped
// repainting keeps showing what was there before.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>

namespace quillon::test {

// Whether every point of a grid over widget's area, a few pixels in from its edges, shows the
// colour rgb (0xRRGGBB). On false, what (if given) names the first point that differs.
bool ScreenShowsColour(GtkWidget* widget, uint32_t rgb, std::string* what = nullptr);

}  // namespace quillon::test
