#pragma once
// Start of the window framework for the program and its tests.
#include <string>

namespace quillon {

// Opens the display and prepares GTK and gtkmm; false when no display can be opened.
bool InitWindowSystem();

// The application title: caption of plain message boxes.
void SetApplicationTitle(const std::string& title);

}  // namespace quillon
