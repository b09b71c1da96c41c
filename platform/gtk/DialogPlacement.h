#pragma once
// Dialogs wholly on screen. Without a window manager (a kiosk's bare X server) nobody keeps a
// window inside its monitor: a file chooser remembers a size larger than a 1024x768 screen, and
// GTK centres it over its parent, above the screen's top. Every window that belongs to another
// (a dialog, the print dialog the engine makes, a pop-up) is kept inside the work area of its
// parent's monitor: made smaller where it is larger, moved where it sticks out. Only X displays
// without a window manager: elsewhere the window manager or the compositor places windows.
#include <gtk/gtk.h>

namespace quillon {

// From now on, for every transient window of this process. Window thread; once is enough.
void KeepDialogsOnScreen();

// A message box's text scrolls where it is taller than most of its parent's monitor's work
// area, so that the box with its buttons still fits. Before the box is shown.
void ScrollLongMessage(GtkMessageDialog* box);

// Moves and shrinks window (mapped, transient) into its parent's monitor's work area.
void FitIntoWorkArea(GtkWindow* window);

}  // namespace quillon
