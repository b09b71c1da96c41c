#pragma once
// Start of the window framework for the program and its tests.
#include <string>

namespace quillon {

// The icon of the program's windows, installed as hicolor/scalable/apps/quillon.svg.
inline constexpr const char* kProgramIconName = "quillon";

// Opens the display and prepares GTK and gtkmm (every window names kProgramIconName as its
// icon); false when no display can be opened.
bool InitWindowSystem();

// The application title: caption of plain message boxes.
void SetApplicationTitle(const std::string& title);

}  // namespace quillon
