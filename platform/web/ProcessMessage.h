#pragma once
// Reading of the named messages that pages' web processes send to the view.
#include <webkit2/webkit2.h>

#include "TChromium.h"

namespace quillon {

// The message's name and parameter block.
TProcessMessage ToProcessMessage(WebKitUserMessage* message);

}  // namespace quillon
