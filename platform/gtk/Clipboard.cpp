/*
 * Hands a std::string to GTK's CLIPBOARD selection, with its byte length given explicitly.
 */
#include "Clipboard.h"

#include <gtk/gtk.h>

namespace quillon {

void SetClipboardText(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
}

}  // namespace quillon
