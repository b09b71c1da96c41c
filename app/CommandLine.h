#pragma once
// The program's command line: the options answered without a display, and the refusal of any
// other argument (the engine's own sub-process switches aside).
#include <string_view>

namespace quillon {

// Printed by `quillon --help`: every option, one line each.
inline constexpr std::string_view kUsageText =
    "Usage: quillon [--status [--json] | --version | --help]\n"
    "Without an option, opens the counter terminal's window on the desktop.\n"
    "\n"
    "  --status          print the state of every terminal of this login session\n"
    "  --status --json   the same as a JSON array\n"
    "  --version         print the program's version\n"
    "  --help            print this help\n"
    "\n"
    "Exit status of --status: 0 all well, 1 a problem, 2 no session bus, 3 no terminal runs.\n"
    "Files: Deployment.ini beside the program, Softconfig.ini and Cache/ in the data folder.\n"
    "See quillon(1).\n";

// Exit status of a refused command line.
inline constexpr int kUsageRefused = 2;

// True for an argument the engine gives the sub-processes it starts ("--type=…").
bool IsSubProcessArgument(std::string_view argument);

}  // namespace quillon
