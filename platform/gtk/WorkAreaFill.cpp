#include "WorkAreaFill.h"

#include <gdk/gdkx.h>

namespace quillon {

bool WindowManagerMaximizes(GdkScreen* screen) {
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return true;
  return gdk_x11_screen_supports_net_wm_hint(
      screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

TWorkAreaFill::TWorkAreaFill(Gtk::Window& window) : FWindow(window) {
  GdkScreen* screen = gtk_window_get_screen(window.gobj());
  GdkDisplay* display = gdk_screen_get_display(screen);
  const auto follow = [this](gpointer instance, const char* signal) {
    FHandlers.emplace_back(
        instance, g_signal_connect_swapped(instance, signal, G_CALLBACK(MonitorsChanged), this));
  };
  follow(screen, "monitors-changed");
  follow(screen, "size-changed");
  follow(display, "monitor-added");
  follow(display, "monitor-removed");
  // Before the window exists its monitor is a guess; once it is there, its own.
  FHandlers.emplace_back(
      window.gobj(),
      g_signal_connect_swapped(window.gobj(), "realize", G_CALLBACK(MonitorsChanged), this));
}

TWorkAreaFill::~TWorkAreaFill() {
  for (const auto& [instance, handler] : FHandlers) g_signal_handler_disconnect(instance, handler);
}

void TWorkAreaFill::SetActive(bool active) {
  FActive = active;
  if (active)
    Cover();
  else
    Restore();
}

void TWorkAreaFill::MonitorsChanged(gpointer self) {
  auto* fill = static_cast<TWorkAreaFill*>(self);
  if (fill->FActive) fill->Cover();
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
  if (width <= 0 || height <= 0 || !monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  gtk_window_resize(window, width, height);
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

}  // namespace quillon
