#pragma once
// The page of the program's own that the main view shows during an outage, and the status-bar
// texts that go with it, in the operator's language. The page needs no network: its style and
// its countdown script are inside it. Its "Retry now" button navigates to the private retry
// address, which the program catches; the page itself has no way to reach the program.
#include <string>

#include "OfflineRetry.h"

namespace quillon {

// The complete HTML document for outage; the countdown starts at outage.PauseSeconds.
std::string OfflinePageHtml(const TOutage& outage);

// Panel text while the outage is shown; secondsLeft counts down to the next try by itself.
std::string OfflineStatusText(const TOutage& outage, int secondsLeft);
// Panel text while the address is being tried again.
std::string RetryingStatusText(const std::string& address);

}  // namespace quillon
