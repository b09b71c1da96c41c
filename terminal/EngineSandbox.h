#pragma once
// Whether the engine's web processes can run in their sandbox here. Where the installation
// wants it (the default) but it cannot start, the terminal makes no view (the engine would end
// the program at once) and says why in the status bar and the support log.
#include "Deployment.h"

namespace quillon {

// Turns d.Sandbox from On into Unavailable, with a problem line, when canStart says the
// sandbox cannot start; Off and a sandbox that can start are left as they are.
void CheckEngineSandbox(TDeployment& d, bool (*canStart)());

}  // namespace quillon
