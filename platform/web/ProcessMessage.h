#pragma once
// Reading of the named messages that pages' web processes send to the view.
#include <webkit2/webkit2.h>

#include "TChromium.h"

namespace quillon {

// The name, the parameter block, and the list of texts it carries: each entry of an "aay" or
// "as" block, or the single text of an "ay" or "s" block. Other blocks carry no texts.
TProcessMessage ToProcessMessage(WebKitUserMessage* message);
std::vector<std::string> TextsOf(GVariant* params);

}  // namespace quillon
