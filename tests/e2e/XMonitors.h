#pragma once
// The display's monitor changed as a display's settings tool would change it (RandR): the
// first output given another resolution at another place on the screen, and back to what it
// showed before.
namespace quillon::test {

// The first output shows a new mode of width x height at x,y of the screen. False when the display
// cannot change its monitors.
bool SetSingleMonitor(int x, int y, int width, int height);
// The first output as it was before SetSingleMonitor; nothing when it is so already.
void RestoreMonitors();

}  // namespace quillon::test
