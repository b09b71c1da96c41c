/*
 * Remembers the current page and the last one fetched with GET, so that recovery never repeats a
 * form.
 */
#include "FormSafeRecovery.h"

namespace quillon {

void TFormSafeRecovery::Committed(const std::string& url, bool fetchedWithGet) {
  FCurrent = url;
  FCurrentWasGet = fetchedWithGet;
  // A form's answer leaves FLastGet untouched for Plan.
  if (fetchedWithGet) FLastGet = url;
}

TFormSafeRecovery::TPlan TFormSafeRecovery::Plan() const {
  if (FCurrent.empty()) return {};
  if (FCurrentWasGet) return {TAction::Reload, FCurrent};
  if (FLastGet.empty()) return {};
  return {TAction::LoadLastGet, FLastGet};
}

}  // namespace quillon
