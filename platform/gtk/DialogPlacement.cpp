/*
 * Fits transient windows into a monitor's work area on displays where no window manager does so.
 * KeepDialogsOnScreen hooks the "map" signal for the whole process; Mapped picks out the windows
 * concerned, fits each one and has Configured fit it again after later changes. ScrollLongMessage
 * works separately, on a message box not yet shown. MonitorOf chooses the monitor for both ways.
 */
#include "DialogPlacement.h"

#include <algorithm>

#include "WorkAreaFill.h"

namespace quillon {
namespace {

constexpr const char* kWatched = "quillon-kept-on-screen";

// The parent's monitor decides, or the window's own without a parent. Before that window is
// realized the primary monitor stands in, then monitor 0. The result can be null, which both
// callers check.
GdkMonitor* MonitorOf(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GtkWindow* parent = gtk_window_get_transient_for(window);
  GdkWindow* reference = gtk_widget_get_window(GTK_WIDGET(parent ? parent : window));
  if (reference) return gdk_display_get_monitor_at_window(display, reference);
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

gboolean Configured(GtkWidget* widget, GdkEvent*, gpointer) {
  // The resize or move made here brings another configure event; that pass finds the window
  // fitting and changes nothing, so the chain ends.
  FitIntoWorkArea(GTK_WINDOW(widget));
  return FALSE;
}

gboolean Mapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = static_cast<GObject*>(g_value_get_object(&values[0]));
  // The hook runs for every widget that is mapped, buttons and labels included. Returning FALSE
  // from it would remove it for good.
  if (!GTK_IS_WINDOW(object)) return TRUE;
  GtkWindow* window = GTK_WINDOW(object);
  // A window manager keeps its windows on screen itself.
  if (!gtk_window_get_transient_for(window) ||
      gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL ||
      WindowManagerMaximizes(gtk_window_get_screen(window)))
    return TRUE;
  // A dialog hidden and shown again is mapped again; the mark keeps it from gaining a second
  // handler.
  if (!g_object_get_data(object, kWatched)) {
    g_object_set_data(object, kWatched, GINT_TO_POINTER(1));
    // A dialog that grows later (a file chooser's panes) is fitted again.
    g_signal_connect(window, "configure-event", G_CALLBACK(Configured), nullptr);
  }
  FitIntoWorkArea(window);
  return TRUE;  // stays connected
}

}  // namespace

void KeepDialogsOnScreen() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, Mapped, nullptr, nullptr);
}

void ScrollLongMessage(GtkMessageDialog* box) {
  GtkWidget* area = gtk_message_dialog_get_message_area(box);
  GtkWidget* holder = area ? gtk_widget_get_parent(area) : nullptr;
  GdkMonitor* monitor = MonitorOf(GTK_WINDOW(box));
  if (!holder || !GTK_IS_BOX(holder) || !monitor) return;
  GdkRectangle work;
  gdk_monitor_get_workarea(monitor, &work);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // A short message keeps its natural height and shows no scroll bar. The limit below is 568 for a
  // work area 768 high, and never less than 120.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  // Room for the title, the buttons and the box's margins.
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller),
                                             std::max(120, work.height - 200));
  // Removing the area drops the holder's reference, perhaps the last one, so one is held until the
  // scroller has its own.
  g_object_ref(area);
  gtk_container_remove(GTK_CONTAINER(holder), area);
  gtk_container_add(GTK_CONTAINER(scroller), area);
  g_object_unref(area);
  gtk_box_pack_start(GTK_BOX(holder), scroller, TRUE, TRUE, 0);
  gtk_widget_show(scroller);
}

void FitIntoWorkArea(GtkWindow* window) {
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = MonitorOf(window);
  if (!own || !monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  GdkRectangle frame;
  gdk_window_get_frame_extents(own, &frame);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // What a window manager's frame adds around the window's own size.
  const int extraWidth = std::max(0, frame.width - width);
  const int extraHeight = std::max(0, frame.height - height);
  // The frame counts towards the limit: with 10 pixels of frame in a 1024 wide area, a window 1100
  // wide shrinks to 1014.
  const int fitWidth = std::min(width, area.width - extraWidth);
  const int fitHeight = std::min(height, area.height - extraHeight);
  if (fitWidth < width || fitHeight < height) gtk_window_resize(window, fitWidth, fitHeight);
  const int outerWidth = fitWidth + extraWidth;
  const int outerHeight = fitHeight + extraHeight;
  // The far limit leaves room for the outer size: a window 400 wide at 900 in a 1024 wide area
  // moves to 624.
  const int x = std::clamp(frame.x, area.x, std::max(area.x, area.x + area.width - outerWidth));
  const int y = std::clamp(frame.y, area.y, std::max(area.y, area.y + area.height - outerHeight));
  if (x != frame.x || y != frame.y) gtk_window_move(window, x, y);
}

}  // namespace quillon
