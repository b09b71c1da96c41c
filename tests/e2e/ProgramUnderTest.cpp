/*
 * Builds the runtime, terminal and window from one program folder, all on the same loaded
 * deployment, and puts scripted dialogs in place before the caller gets the window.
 */
#include "ProgramUnderTest.h"

#include "Deployment.h"

namespace quillon::test {

TProgramUnderTest CreateProgramUnderTest(const std::filesystem::path& folder) {
  TProgramUnderTest program;
  const auto deployment = TDeployment::Load(folder / kDeploymentFileName);
  program.Runtime = std::make_unique<TCefApplication>(folder);
  program.Runtime->SetCache("Cache");
  program.Runtime->AllowedOrigins = deployment.AllowedOrigins;
  program.Terminal = std::make_unique<TTerminal>(folder, deployment);
  program.Window = TQuillonFrm::Create(*program.Terminal);
  auto dialogs = std::make_unique<TScriptedDialogs>();
  // The plain pointer is taken before ownership moves to the window, and is valid only while the
  // window keeps these dialogs.
  program.Dialogs = dialogs.get();
  program.Window->SetDialogs(std::move(dialogs));
  return program;
}

}  // namespace quillon::test
