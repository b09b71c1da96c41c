/*
 * Walks up through the parents, so a widget nested inside a view counts too; null gives false.
 */
#include "BrowserWidgets.h"

#include <webkit2/webkit2.h>

namespace quillon {

bool IsBrowserWidget(GtkWidget* widget) {
  for (; widget; widget = gtk_widget_get_parent(widget))
    if (WEBKIT_IS_WEB_VIEW_BASE(widget)) return true;
  return false;
}

}  // namespace quillon
