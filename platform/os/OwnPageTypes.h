#pragma once
// Plain types shared by the engine adapter and the window-free logic for pages the program
// shows itself in the main view (when the service cannot be reached, or the page keeps
// stopping): why a main-frame load failed, and the private addresses those pages' buttons
// navigate to. No engine header is needed to use them.
#include <string>

namespace quillon {

// A main-frame load that failed before any answer of the service arrived.
struct TLoadFailure {
  std::string Address;  // what was being loaded
  std::string Domain;   // the error domain's name, as GLib names it ("g-io-error-quark", ...)
  int Code = 0;         // the error's code within its domain
  std::string Message;  // the engine's own text (not shown to the operator)
  bool WithGet = true;  // false when the load was sending a form
  // The program's own account of the failure, in English, for the support log; "" when the
  // engine reported it (its text follows the desktop's language).
  std::string LogDetail;
};

// Navigations to addresses with this prefix never leave the program: the engine adapter
// drops them and, when they come from one of the program's own pages, hands the rest of the
// address (the action) to the window.
inline constexpr const char* kOwnPageActionPrefix = "quillon-own:";
// The action of a "Retry now" button.
inline constexpr const char* kOwnPageRetryAction = "retry";

}  // namespace quillon
