#pragma once
// What a test sees of a Wayland session run by sway: its tree of windows (swaymsg), pictures of
// an output (grim) and keys typed on a virtual keyboard (wtype), each run while the window's
// main loop goes on. The environment must name the session (TWaylandCompositor::Export).
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>

#include "GObjectRef.h"

namespace quillon::test {

// A window as sway shows it.
struct TSwayWindow {
  std::string Output;  // "HEADLESS-1", …
  int X = 0;           // in the layout: outputs side by side
  int Y = 0;
  int Width = 0;
  int Height = 0;
  bool Fullscreen = false;
  bool Focused = false;
};

// The window titled title, or nothing while sway shows none.
std::optional<TSwayWindow> SwayWindow(const std::string& title);
// How many windows sway shows.
int SwayWindowCount();
// Runs a sway command ("output HEADLESS-2 disable"); false when sway refused it.
bool SwayCommand(const std::string& command);
// What output shows now, or null when grim could not take it.
GRef<GdkPixbuf> OutputPicture(const std::string& output, const std::string& file);
// Types text on a virtual keyboard; keys such as "Escape" with key, modifiers ("ctrl", "alt")
// held around it. False when wtype failed.
bool TypeText(const std::string& text);
bool TypeKey(const std::string& key, const std::string& modifier = "");

}  // namespace quillon::test
