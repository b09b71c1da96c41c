// The bare engine for comparison: one GTK window holding one WebKit view, loading the address
// given as the first argument, with the same title as the terminal and the same size: maximised,
// and without a window manager (a virtual screen) as large as the monitor's work area, as the
// terminal makes itself.
//
//   bench_bare_webkit URL [TITLE] [--compositing=never|default]
//
// By default the view draws without GL compositing, as the terminal does by default; with
// --compositing=default it keeps WebKit's own default policy. Everything else is WebKit's
// default.
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* url = "about:blank";
  const char* title = "bench_bare_webkit";
  gboolean defaultCompositing = FALSE;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--compositing=default") == 0)
      defaultCompositing = TRUE;
    else if (strcmp(argv[i], "--compositing=never") == 0)
      defaultCompositing = FALSE;
    else if (positional++ == 0)
      url = argv[i];
    else
      title = argv[i];
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 1184, 712);
  gtk_window_maximize(GTK_WINDOW(window));
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_set_default_size(GTK_WINDOW(window), area.width, area.height);
    gtk_window_move(GTK_WINDOW(window), area.x, area.y);
  }
  WebKitSettings* settings = webkit_settings_new();
  if (!defaultCompositing)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
