#pragma once
// Settings handed to a website data manager reach the engine's network process as messages of
// their own, and a load started right after them can get there first. A proxy change in
// particular aborts every load the network process is running then, so a load that overtook
// the change fails as cancelled. Waiting for a round trip to the network process after a change
// makes the next load start with the new settings in place.
#include <webkit2/webkit2.h>

namespace quillon::test {

// Runs the main loop until the network process has answered a request sent now (a listing of
// cookies), so every setting handed to `manager` before has been taken; false after 30 seconds
// without an answer.
bool AwaitNetworkRoundTrip(WebKitWebsiteDataManager* manager);

}  // namespace quillon::test
