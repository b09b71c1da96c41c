#pragma once
// A readable text of every preference of a WebKit view, defaults included: all
// settings of the view, its web context and its network session (data folders, cookie
// policy, TLS policy, proxy and custom header).
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "ProxySettings.h"

namespace quillon {

// The text from everything that can be read at once (the cookie policy, which the
// engine reports asynchronously, is passed in; null leaves it out). Sections in
// brackets, then one "name = value" line per preference, sorted by name. The proxy
// password is never written, only whether one is set.
std::string DescribePreferences(WebKitWebView* view, const TProxyPreferences& prefs,
                                const WebKitCookieAcceptPolicy* cookiePolicy);

// Collects the text (the cookie policy included) and writes it to `path`, replacing an
// existing file. `done` runs once, later, on the window thread: true when written.
void SavePreferencesDump(WebKitWebView* view, const TProxyPreferences& prefs,
                         const std::string& path, std::function<void(bool)> done);

}  // namespace quillon
