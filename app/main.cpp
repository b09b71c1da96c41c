// Quillon: the counter terminal program.
#include "ProgramFolder.h"
#include "QuillonProgram.h"

int main() {
  return quillon::RunQuillon(quillon::ProgramFolder());
}
