#pragma once
// The program body: starts the browser runtime, shows the main window, runs the main loop
// until the window is closed, shuts the runtime down and destroys the window.
#include <filesystem>

namespace quillon {

class TDialogs;

// Runs the program from programFolder. runtimeDialogs receives the runtime's error boxes
// (null: GTK message boxes). Returns the exit code, 0.
int RunQuillon(const std::filesystem::path& programFolder, TDialogs* runtimeDialogs = nullptr);

// The last start after the supervisor gave up: tells the operator that the terminal is not
// started again and to call IT, and returns when the message is closed.
int ShowRestartsGivenUp();

}  // namespace quillon
