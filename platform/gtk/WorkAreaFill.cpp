/*
 * Makes a window fill its monitor's work area on an X screen whose window manager does not
 * announce maximising. SetActive records the wish and runs Cover or Restore, and the monitor watch
 * runs Cover again while the wish stands. FCovered links the two, so Restore undoes only what
 * Cover did.
 */
#include "WorkAreaFill.h"

#include <gdk/gdkx.h>

namespace quillon {

bool WindowManagerMaximizes(GdkScreen* screen) {
  // No screen, or one that is not X11, counts as handled elsewhere, which turns Cover into a
  // no-op.
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

TWorkAreaFill::TWorkAreaFill(Gtk::Window& window)
    : FWindow(window), FMonitors(window, [this] {
        if (FActive) Cover();
      }) {
  // Before the window exists its monitor is a guess; once it is there, its own.
  FMonitors.Also(window.gobj(), "realize");
}

void TWorkAreaFill::SetActive(bool active) {
  FActive = active;
  if (active)
    Cover();
  else
    Restore();
}

GdkMonitor* TWorkAreaFill::Monitor() const {
  GdkDisplay* display = gdk_screen_get_display(gtk_window_get_screen(FWindow.gobj()));
  if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(FWindow.gobj())))
    return gdk_display_get_monitor_at_window(display, window);
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

void TWorkAreaFill::Cover() {
  GtkWindow* window = FWindow.gobj();
  GdkMonitor* monitor = Monitor();
  if (!monitor || WindowManagerMaximizes(gtk_window_get_screen(window))) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_move(window, area.x, area.y);
  gtk_window_resize(window, area.width, area.height);
  FCovered = true;
}

void TWorkAreaFill::Restore() {
  if (!FCovered) return;
  FCovered = false;
  GtkWindow* window = FWindow.gobj();
  GdkMonitor* monitor = Monitor();
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  // GTK reports -1 for a default size that was never set; the window then keeps its covered size.
  if (width <= 0 || height <= 0 || !monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_resize(window, width, height);
  // On an area 1920 wide starting at x 0, a default width of 800 gives x = 1120 / 2 = 560.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace quillon
