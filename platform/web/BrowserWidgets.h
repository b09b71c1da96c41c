#pragma once
// Tells the engine's own widgets (browser views, developer tools) from the window's controls.
#include <gtk/gtk.h>

namespace quillon {

// True for a view of the engine, whose keys the browser component handles itself.
bool IsBrowserWidget(GtkWidget* widget);

}  // namespace quillon
