#pragma once
// What the UI process is told before the window system and the engine start when its views
// never composite with GL: no GL in this process at all. Without it, the toolkit probes GLX
// while it opens the screen and the engine sets up EGL to find the GPU's render node for the
// web processes; each loads the GL driver (on software GL, also its compiler), about 20 MiB
// and part of the start, for nothing the window ever draws.
#include <filesystem>
#include <string>

namespace quillon {

// The GPU's render node the engine would name to its web processes: the lowest-numbered
// renderD<n> in driFolder. Empty when there is none (no GPU, or a virtual screen).
std::string FirstRenderNode(const std::filesystem::path& driFolder = "/dev/dri");

// The environment for a GL-free UI process; a variable already set from outside is left as it
// is. Call before any other thread runs and before the screen is opened. The render node is
// the one the engine would find (FirstRenderNode); without one, /dev/null, which names no
// device, as the engine's own search would have found none.
void PrepareGlFreeProcess(const std::filesystem::path& driFolder = "/dev/dri");

}  // namespace quillon
