#pragma once
// How a page whose web process died is brought back without sending a form again: a page
// fetched with GET is reloaded; the answer to a form (any other method) is never fetched
// again, the main frame loads the last address it fetched with GET instead.
#include <string>

namespace quillon {

class TFormSafeRecovery {
 public:
  enum class TAction { Reload, LoadLastGet, Nothing };
  struct TPlan {
    TAction Action = TAction::Nothing;
    std::string Address;  // the address to load (LoadLastGet) or reloaded (Reload)
  };

  // The main frame committed to url, fetched with GET or as a form's answer.
  void Committed(const std::string& url, bool fetchedWithGet);
  // Nothing when no page was committed yet, or a form's answer with no GET page before it.
  TPlan Plan() const;

 private:
  std::string FCurrent;
  bool FCurrentWasGet = false;
  std::string FLastGet;
};

}  // namespace quillon
