#pragma once
// The GTK top-level windows a test looks for: the dialogs the program shows.
#include <gtk/gtk.h>

namespace quillon::test {

// The first mapped top-level window of type (e.g. GTK_TYPE_FILE_CHOOSER_DIALOG), or nullptr.
GtkWidget* MappedTopLevel(GType type);
// The first mapped GTK message box, or nullptr.
GtkWidget* MappedMessageBox();

}  // namespace quillon::test
