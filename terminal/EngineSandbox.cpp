/*
 * Replaces a wanted sandbox that cannot start by the Unavailable state and reports it twice, for
 * the log and for the operator; canStart is called only when the setting is On.
 */
#include "EngineSandbox.h"

#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

void CheckEngineSandbox(TDeployment& d, bool (*canStart)()) {
  if (d.Sandbox != TEngineSandbox::On || canStart()) return;
  d.Sandbox = TEngineSandbox::Unavailable;
  constexpr const char* kText =
      N_("The engine's sandbox cannot start on this computer (no user namespaces for ordinary "
         "accounts, or a chroot), so no page is shown. IT may allow user namespaces, or turn the "
         "sandbox off with [Engine] Sandbox=off in %s.");
  // Both lists get their line together, from one text.
  d.Problems.push_back(FormatText(SourceText(kText), d.FileName.c_str()));
  d.ProblemsShown.push_back(FormatText(Translate(kText), d.FileName.c_str()));
}

}  // namespace quillon
