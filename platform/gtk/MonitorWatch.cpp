/*
 * Funnels several GDK signals into one callback: Also connects each with the watch as user data
 * and records the handler id, which the destructor uses to disconnect it, so no signal reaches a
 * destroyed watch.
 */
#include "MonitorWatch.h"

namespace quillon {

TMonitorWatch::TMonitorWatch(Gtk::Window& window, std::function<void()> changed)
    : FChanged(std::move(changed)) {
  GdkScreen* screen = gtk_window_get_screen(window.gobj());
  GdkDisplay* display = gdk_screen_get_display(screen);
  Also(screen, "monitors-changed");
  Also(screen, "size-changed");
  Also(display, "monitor-added");
  Also(display, "monitor-removed");
}

TMonitorWatch::~TMonitorWatch() {
  for (const auto& [instance, handler] : FHandlers) g_signal_handler_disconnect(instance, handler);
}

void TMonitorWatch::Also(gpointer instance, const char* signal) {
  // Swapped, so this arrives as the first argument and Changed can ignore whatever the signal
  // passes after it.
  FHandlers.emplace_back(instance,
                         g_signal_connect_swapped(instance, signal, G_CALLBACK(Changed), this));
}

void TMonitorWatch::Changed(gpointer self) {
  static_cast<TMonitorWatch*>(self)->FChanged();
}

}  // namespace quillon
