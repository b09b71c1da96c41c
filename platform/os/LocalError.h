#pragma once
// An error told twice: its message as written (what(), for the support log and for code that
// reads it) and the same words in the operator's language (Shown(), for the status bar or a
// message box). An error made from one text shows that text.
#include <stdexcept>
#include <string>
#include <utility>

#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

class ELocalError : public std::runtime_error {
 public:
  explicit ELocalError(const std::string& text) : std::runtime_error(text), FShown(text) {}
  ELocalError(const std::string& logged, std::string shown)
      : std::runtime_error(logged), FShown(std::move(shown)) {}
  const std::string& Shown() const noexcept { return FShown; }

 private:
  std::string FShown;
};

// An error of type TError whose message make(tr) builds in tr's language.
template <typename TError, typename TMake>
TError LocalError(TMake make) {
  return TError(make(SourceText), make(Translate));
}

}  // namespace quillon
