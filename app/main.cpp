// Quillon: the counter terminal program.
#include <cstring>
#include <iostream>

#include "ProgramFolder.h"
#include "QuillonProgram.h"
#include "QuillonVersion.h"
#include "Translation.h"

int main(int argc, char** argv) {
  // Answered before anything else starts, so it works without a display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "quillon " << quillon::kQuillonVersion << "\n";
    return 0;
  }
  quillon::StartTranslation(quillon::ProgramFolder() / "locale");
  return quillon::RunQuillon(quillon::ProgramFolder());
}
