/*
 * Finds a dialog on screen by walking GTK's list of top-level windows; the list is freed here,
 * while the returned widget is only borrowed.
 */
#include "TopLevels.h"

namespace quillon::test {

GtkWidget* MappedTopLevel(GType type) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(t->data, type) && gtk_widget_get_mapped(GTK_WIDGET(t->data)))
      found = GTK_WIDGET(t->data);
  g_list_free(toplevels);
  return found;
}

GtkWidget* MappedMessageBox() {
  return MappedTopLevel(GTK_TYPE_MESSAGE_DIALOG);
}

}  // namespace quillon::test
