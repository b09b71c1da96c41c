#pragma once
// The program under test inside the test process: the runtime and the main window for a
// laid-out program folder, set up as start-up does, with modal dialogs answered by the test.
#include <filesystem>
#include <memory>

#include "E2eSupport.h"
#include "TCefApplication.h"
#include "Terminal.h"
#include "uQuillon.h"

namespace quillon::test {

struct TProgramUnderTest {
  std::unique_ptr<TCefApplication> Runtime;  // not started yet
  std::unique_ptr<TTerminal> Terminal;       // shown by Window, which it outlives
  std::unique_ptr<TQuillonFrm> Window;       // not shown yet
  TScriptedDialogs* Dialogs = nullptr;       // owned by Window
};

TProgramUnderTest CreateProgramUnderTest(const std::filesystem::path& folder);

}  // namespace quillon::test
