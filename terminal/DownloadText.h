#pragma once
// The status-bar text of a download after each change of its state.
#include <optional>
#include <string>

#include "BrowserTypes.h"
#include "Translation.h"

namespace quillon {

// Full path + " completed", " canceled", " failed", " : " n "%" or " : " n
// " bytes received"; nothing for an item in none of those states. In the operator's language,
// or as written with SourceText (the support log).
std::optional<std::string> DownloadStatusText(const TDownloadItemState& item,
                                              TTranslator tr = Translate);

}  // namespace quillon
