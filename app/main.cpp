// Quillon: the counter terminal program, quillon-ui, which the command `quillon` supervises or
// becomes (launcher/main.cpp).
#include <glib.h>

#include <cstring>
#include <iostream>

#include "CommandLine.h"
#include "ProgramFolder.h"
#include "QuillonProgram.h"
#include "QuillonVersion.h"
#include "SharedFolder.h"
#include "StatusCommand.h"
#include "Supervisor.h"
#include "Translation.h"

int main(int argc, char** argv) {
  // Known by the command's name whichever file runs (window class, application name).
  g_set_prgname("quillon");
  // Answered before anything else starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << quillon::kUsageText;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "quillon " << quillon::kQuillonVersion << "\n";
    return 0;
  }
  // Asks the running terminal over the session bus; needs no display either.
  if (argc >= 2 && std::strcmp(argv[1], "--status") == 0) {
    const bool json = argc == 3 && std::strcmp(argv[2], "--json") == 0;
    if (argc > 3 || (argc == 3 && !json)) {
      std::cerr << "usage: quillon --status [--json]\n";
      return quillon::kStatusProblem;
    }
    return quillon::RunStatusCommand(json);
  }
  // Any other argument is refused before a window opens; the engine's sub-processes pass.
  bool subProcess = false;
  for (int i = 1; i < argc; ++i) subProcess |= quillon::IsSubProcessArgument(argv[i]);
  if (argc >= 2 && !subProcess) {
    std::cerr << "quillon: unknown option '" << argv[1] << "' (quillon --help lists the options)\n";
    return quillon::kUsageRefused;
  }
  quillon::StartTranslation(quillon::ProgramFolder() / "locale");
  if (quillon::SupervisionGaveUp()) return quillon::ShowRestartsGivenUp();
  return quillon::RunQuillon(quillon::ProgramFolder());
}
