#pragma once
// The support log's line for a change of the proxy and custom-header preferences: the route
// and the header's name, never the proxy's user name and password nor the header's value.
#include <string>

#include "BrowserTypes.h"

namespace quillon {

std::string ProxyLogText(const TProxyPreferences& prefs);

}  // namespace quillon
