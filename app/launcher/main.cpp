// The command `quillon`: a small program without the widget kit or the engine, so that the
// terminal's supervisor costs little time and memory. Started plainly where nothing watches the
// terminal (no service manager runs it), it becomes the terminal's
// supervisor (Supervisor.h) and runs the terminal, the program quillon-ui beside it, as its
// child. Otherwise (a service manager runs it, or an option is given) it becomes the terminal
// itself, options and all.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "Deployment.h"
#include "LauncherFiles.h"
#include "ProgramFolder.h"
#include "ServiceNotify.h"
#include "Supervisor.h"

int main(int argc, char** argv) {
  using namespace quillon;
  const std::string terminal = (ProgramFolder() / kTerminalProgramName).string();
  // The terminal reads the service manager's variables itself: they stay in the environment.
  if (argc == 1 && !ServiceManagerNamed()) {
    TSupervision supervision;
    supervision.WatchdogLimit =
        TDeployment::Load(ProgramFolder() / kDeploymentFileName).WatchdogLimit;
    return Supervise({terminal}, supervision);
  }
  execv(terminal.c_str(), argv);
  std::cerr << "quillon: cannot start " << terminal << ": " << std::strerror(errno) << "\n";
  return 127;
}
