/*
 * Copies the root window's pixels under a widget and compares a 7 by 7 grid of them with one
 * colour. The widget's place is found within its toplevel and then shifted by that toplevel's
 * origin on the screen. The first failed condition or differing point ends the check and leaves
 * its reason in the caller's string, when one is given.
 */
#include "ScreenPixels.h"

#include <cstdio>
#include <cstdlib>

#include "GObjectRef.h"

namespace quillon::test {

namespace {

constexpr int kInset = 8;  // clear of a thin line drawn over the top of a view
constexpr int kGrid = 7;   // points per side
// Applies to each channel by itself: 0x80 matches 0x7e to 0x82.
constexpr int kTolerance = 2;

bool Near(int a, int b) {
  return std::abs(a - b) <= kTolerance;
}

}  // namespace

bool ScreenShowsColour(GtkWidget* widget, uint32_t rgb, std::string* what) {
  const auto fail = [what](std::string text) {
    if (what) *what = std::move(text);
    return false;
  };
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* topWindow = gtk_widget_get_window(top);
  if (!gtk_widget_get_mapped(widget) || !topWindow) return fail("the widget is not shown");
  int originX = 0, originY = 0, x = 0, y = 0;
  gdk_window_get_origin(topWindow, &originX, &originY);
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
    return fail("the widget is not in its window");
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  // The two insets must leave at least one pixel, so a side of 16 is refused and 17 accepted.
  if (width <= 2 * kInset || height <= 2 * kInset) return fail("the widget has no room");
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(widget));
  const auto shot = GRef<GdkPixbuf>::Adopt(
      gdk_pixbuf_get_from_window(root, originX + x, originY + y, width, height));
  if (!shot) return fail("the screen could not be read");
  const int stride = gdk_pixbuf_get_rowstride(shot.get());
  const int channels = gdk_pixbuf_get_n_channels(shot.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(shot.get());
  const int want[3] = {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>(rgb & 0xFF)};
  for (int row = 0; row < kGrid; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      // Spreads the points from kInset to width - 1 - kInset inclusive: a width of 100 gives 8,
      // 21, 35, 49, 63, 77 and 91.
      const int px = kInset + column * (width - 1 - 2 * kInset) / (kGrid - 1);
      const int py = kInset + row * (height - 1 - 2 * kInset) / (kGrid - 1);
      // Rows are stride bytes apart, which can be more than width * channels because of padding.
      const guchar* p = pixels + py * stride + px * channels;
      if (Near(p[0], want[0]) && Near(p[1], want[1]) && Near(p[2], want[2])) continue;
      char text[160];
      std::snprintf(text, sizeof text, "at %d,%d of %dx%d the screen shows #%02x%02x%02x", px, py,
                    width, height, p[0], p[1], p[2]);
      return fail(text);
    }
  }
  return true;
}

}  // namespace quillon::test
